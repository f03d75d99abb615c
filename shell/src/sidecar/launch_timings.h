// How long a launch waits for the sidecar: production values by default; tests shorten them.
#pragma once

#include <chrono>

namespace qv {

struct SidecarLaunchTimings {
  int attempts = 3;
  std::chrono::milliseconds attempt_pause{5000};  // after a failed attempt, before the next
  int health_probes = 150;
  std::chrono::milliseconds probe_pause{200};  // after each missed probe
};

}  // namespace qv
