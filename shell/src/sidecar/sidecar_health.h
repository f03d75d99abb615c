// Readiness of the sidecar (waiting for its published base URL) and its health check.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "lib/http_client.h"
#include "lib/result.h"
#include "sidecar/launch_timings.h"
#include "sidecar/sidecar_state.h"

namespace qv {

// Every caller that needs the sidecar waits this long for its URL.
inline constexpr std::chrono::seconds kSidecarReadyTimeout{35};

struct SidecarHealth {
  std::string status;
  std::string service;
  bool operator==(const SidecarHealth&) const = default;
};

// A JSON object with the string members "status" and "service" (others ignored, none
// twice), or an array of exactly those two strings. Fails with the decoding text for `url`.
Result<SidecarHealth, HttpError> decode_sidecar_health(const std::string& body, const std::string& url);
// {"status":…,"service":…}, members in that order.
std::string serialize_sidecar_health(const SidecarHealth& health);

// Waits up to `timeout` for the sidecar's base URL on a receiver of its own; while a launch
// is under way, as long as it announced it may take.
Result<std::string> wait_for_sidecar_ready(SidecarState& state, std::chrono::milliseconds timeout);

// Told when a request to the sidecar at a base URL got no answer (not sent, timed out, cut
// off); calls `resume` once it has dealt with the sidecar, and only then does the request's
// caller learn of the failure.
using SidecarUnanswered = std::function<void(const std::string& base_url, std::function<void()> resume)>;

// Whether a failed request reached no answer from the sidecar (rather than a refusal).
bool sidecar_left_unanswered(const HttpError& error);

// The body of the command `check_sidecar_health`: readiness, then GET "/health", which waits
// at most `probe_limit` for its answer; `then` gets the outcome once the sidecar has replied
// or the limit has passed.
void check_sidecar_health(SidecarState& state, std::chrono::milliseconds ready_timeout,
                          std::chrono::milliseconds probe_limit, Then<Result<SidecarHealth>> then,
                          SidecarUnanswered unanswered = {});
// The same, waiting for the outcome on the calling thread.
Result<SidecarHealth> check_sidecar_health(
    SidecarState& state, std::chrono::milliseconds ready_timeout = kSidecarReadyTimeout,
    std::chrono::milliseconds probe_limit = SidecarLaunchTimings{}.health_probe_limit);

}  // namespace qv
