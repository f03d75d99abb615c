#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "provisioner/provisioner.h"
#include "sidecar/sidecar_launch.h"

namespace qv {
namespace {

void diagnostic(const std::string& line) {
  const std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// Launches the engine again on the provisioning task; when one runs already, it launches once
// more after its end, so the request is never lost.
void request_sidecar_relaunch(std::shared_ptr<Provisioner> provisioner, SidecarState& state, App& app) {
  const SidecarLaunchTimings& timings = provisioner->settings.launch;
  announce_sidecar_launch(state,
                          std::chrono::steady_clock::now() + sidecar_launch_budget(timings, timings.attempts));
  provisioner->relaunch_requested.store(true);
  start_base_provisioning(std::move(provisioner), app, /*retry=*/false);
}

// A GET of the health URL on the sidecar client, answered within the probe limit: true for a
// 2xx answer.
bool answers_health_check(const SidecarState& state, const std::string& base_url, std::chrono::milliseconds limit) {
  HttpRequest probe;
  probe.url = base_url + "/health";
  probe.timeout = limit;
  auto reply = state.client.send(probe);
  return reply && reply->status() >= 200 && reply->status() <= 299;
}

}  // namespace

bool launch_sidecar(const LaunchBase& plan, const Provisioner& provisioner, App& app) {
  auto state = app.state<SidecarState>();
  if (!state) return false;
  const SidecarLaunchTimings& timings = provisioner.settings.launch;
  for (int attempt = 1; attempt <= timings.attempts; ++attempt) {
    // Requests that find no URL meanwhile wait as long as the attempts left may take; this
    // attempt's health wait ends within its share of that.
    const auto started = std::chrono::steady_clock::now();
    announce_sidecar_launch(*state, started + sidecar_launch_budget(timings, timings.attempts - attempt + 1));
    // The engine of this attempt answers every earlier request for a relaunch.
    provisioner.relaunch_requested.store(false);
    auto base_url =
        spawn_sidecar(plan, provisioner.log_dir, *state, timings, started + sidecar_attempt_budget(timings));
    // Published only while its engine is alive: one that died after its answer is withdrawn
    // already, and this attempt counts as failed.
    if (base_url && publish_sidecar_url(*state, provisioner.base_url_tx, *base_url)) return true;
    const AppError error =
        base_url ? app_error_sidecar_health_failed("Sidecar did not become healthy") : base_url.error();
    diagnostic("sidecar health attempt " + std::to_string(attempt) + "/" + std::to_string(timings.attempts) +
               " failed: " + app_error_debug_fmt(error));
    if (attempt < timings.attempts) std::this_thread::sleep_for(timings.attempt_pause);
  }
  diagnostic("sidecar failed to start after " + std::to_string(timings.attempts) +
             " attempts; giving up (base URL stays unpublished)");
  return false;
}

void relaunch_sidecar_if_exited(App& app) {
  auto state = app.state<SidecarState>();
  auto provisioner = app.state<Provisioner>();
  if (!state || !provisioner) return;
  // Its URL points at nothing now: waiters wait for the new engine's instead.
  if (!withdraw_exited_sidecar(*state, provisioner->base_url_tx)) return;
  diagnostic("sidecar exited; launching it again");
  request_sidecar_relaunch(std::move(provisioner), *state, app);
}

void replace_unanswering_sidecar(App& app, const std::string& base_url, std::function<void()> resume) {
  auto state = app.state<SidecarState>();
  auto provisioner = app.state<Provisioner>();
  if (!state || !provisioner) return resume();
  // The health check waits for its answer: on a task of its own, not on the transfer loop.
  app.runtime().spawn([&app, state, provisioner, base_url, resume = std::move(resume)]() mutable {
    relaunch_sidecar_if_exited(app);
    bool held;
    {
      std::lock_guard lock(state->child_mutex);
      held = state->child && state->child_url == base_url;
    }
    // Only the engine that served this URL: a later launch's is not this request's business.
    if (held && !answers_health_check(*state, base_url, provisioner->settings.launch.health_probe_limit)) {
      if (auto hung = withdraw_sidecar_at(*state, provisioner->base_url_tx, base_url)) {
        diagnostic("sidecar at " + base_url + " did not answer its health check; launching it again");
        hung->kill();
        hung->wait();
        request_sidecar_relaunch(std::move(provisioner), *state, app);
      }
    }
    resume();
  });
}

std::chrono::milliseconds sidecar_health_probe_limit(App& app) {
  auto provisioner = app.state<Provisioner>();
  return provisioner ? provisioner->settings.launch.health_probe_limit : SidecarLaunchTimings{}.health_probe_limit;
}

}  // namespace qv
