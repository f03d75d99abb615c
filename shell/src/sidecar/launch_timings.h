// How long a launch waits for the sidecar: production values by default; tests shorten them.
#pragma once

#include <chrono>

namespace qv {

struct SidecarLaunchTimings {
  int attempts = 3;
  std::chrono::milliseconds attempt_pause{5000};  // after a failed attempt, before the next
  int health_probes = 150;
  std::chrono::milliseconds probe_pause{200};  // after each missed probe
  // A probe may take this long beyond its pause (a process start, a connection that is
  // accepted late) before the launch counts as overdue.
  std::chrono::milliseconds probe_allowance{100};
  // The longest any one health request waits for its answer: at launch, in the health check,
  // and after a request that got no answer. An engine that accepts and never answers must
  // not hold anyone for the client's whole-request limit, which is sized for processing.
  std::chrono::milliseconds health_probe_limit{5000};
};

// The longest one attempt's health wait may take: every probe missed, each after its pause
// and allowance. The wait ends there even when probes are still out (an engine that hangs).
inline std::chrono::milliseconds sidecar_attempt_budget(const SidecarLaunchTimings& timings) {
  return timings.health_probes * (timings.probe_pause + timings.probe_allowance);
}

// The longest the remaining `attempts` of a launch may take: each attempt's budget and the
// pauses between them. A request that finds the engine being launched waits this long for it.
inline std::chrono::milliseconds sidecar_launch_budget(const SidecarLaunchTimings& timings, int attempts) {
  if (attempts <= 0) return std::chrono::milliseconds(0);
  return attempts * sidecar_attempt_budget(timings) + (attempts - 1) * timings.attempt_pause;
}

}  // namespace qv
