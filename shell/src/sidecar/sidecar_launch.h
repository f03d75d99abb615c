// One launch attempt of the sidecar: a free loopback port, the log file, the process,
// and the health polling that decides whether the attempt succeeded.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "lib/http_client.h"
#include "lib/result.h"
#include "lib/unique_fd.h"
#include "sidecar/base_layout.h"
#include "sidecar/launch_timings.h"
#include "sidecar/sidecar_state.h"

namespace qv {

inline constexpr std::uintmax_t kSidecarLogLimitBytes = 1024 * 1024;

// "http://127.0.0.1:" + port.
std::string sidecar_base_url(std::uint16_t port);

// A port the system just gave a listener on 127.0.0.1 (free when chosen, not reserved).
Result<std::uint16_t> pick_free_local_port();

struct SidecarLogFiles {
  UniqueFd stdout_fd;
  UniqueFd stderr_fd;
};

// Prepares `log_dir`/sidecar.log for one spawn: deleted first when larger than 1 MiB,
// then opened for appending with a header line. Nothing when any step fails.
std::optional<SidecarLogFiles> open_sidecar_log(const std::filesystem::path& log_dir);

// What a probe needs to know of the process it launched: whether it has ended (or is no
// longer the held child), and whether the port's listener is its own.
struct ProbedChild {
  std::function<bool()> gone;
  std::function<bool()> listening;
};

// Probes `base_url`/health until a 2xx reply (true), until every probe has missed, until
// `until` has passed, or until `child.gone` says the process behind the URL has ended (it
// cannot answer any more). Each probe waits at most the probe limit, and never past `until`.
// A probe goes out only while the port's listener is the child's, and its 2xx counts only
// when it still is afterwards: another program that took the port is never asked, nor
// believed.
bool poll_sidecar_health(const HttpClient& client, const std::string& base_url, const SidecarLaunchTimings& timings,
                         std::chrono::steady_clock::time_point until, const ProbedChild& child = {});

// One attempt: spawns the sidecar from `plan`, stores it in `state` and waits for its
// health, until `until` at the latest (by default the attempt's budget from now). Returns its
// base URL, at which the held child is then marked as answering, or the attempt's error (the
// child is then gone again).
Result<std::string> spawn_sidecar(const LaunchBase& plan, const std::optional<std::filesystem::path>& log_dir,
                                  SidecarState& state, const SidecarLaunchTimings& timings,
                                  std::optional<std::chrono::steady_clock::time_point> until = std::nullopt);

}  // namespace qv
