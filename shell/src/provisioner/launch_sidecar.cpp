#include <cstdio>
#include <string>
#include <thread>

#include "provisioner/provisioner.h"
#include "sidecar/sidecar_launch.h"

namespace qv {

bool launch_sidecar(const LaunchBase& plan, const Provisioner& provisioner, App& app) {
  auto state = app.state<SidecarState>();
  if (!state) return false;
  const SidecarLaunchTimings& timings = provisioner.settings.launch;
  for (int attempt = 1; attempt <= timings.attempts; ++attempt) {
    auto base_url = spawn_sidecar(plan, provisioner.log_dir, *state, timings);
    if (base_url) {
      provisioner.base_url_tx.send(std::move(base_url).value());
      return true;
    }
    const std::string line = "sidecar health attempt " + std::to_string(attempt) + "/" +
                             std::to_string(timings.attempts) + " failed: " + app_error_debug_fmt(base_url.error()) +
                             "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    if (attempt < timings.attempts) std::this_thread::sleep_for(timings.attempt_pause);
  }
  const std::string line = "sidecar failed to start after " + std::to_string(timings.attempts) +
                           " attempts; giving up (base URL stays unpublished)\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return false;
}

void relaunch_sidecar_if_exited(App& app) {
  auto state = app.state<SidecarState>();
  auto provisioner = app.state<Provisioner>();
  if (!state || !provisioner || !take_exited_sidecar_child(*state)) return;
  const std::string line = "sidecar exited; launching it again\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  // Its URL points at nothing now: waiters wait for the new engine's instead.
  provisioner->base_url_tx.send(std::nullopt);
  start_base_provisioning(std::move(provisioner), app, /*retry=*/false);
}

}  // namespace qv
