// The provisioning record that the setup hook creates and the provisioning task shares.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "lib/app.h"
#include "sidecar/base_layout.h"
#include "sidecar/bootstrap/base_provision_status.h"
#include "sidecar/launch_timings.h"

namespace qv {

// Where the base comes from and how long a launch waits: the build settings by default,
// a test's own values otherwise.
struct ProvisionSettings {
  std::string base_download_url;
  std::string base_public_key;
  SidecarLaunchTimings launch;
};

// The download URL and public key fixed by the build, and the production launch timings.
ProvisionSettings default_provision_settings();

struct Provisioner {
  Provisioner(std::optional<std::filesystem::path> resource_dir, std::optional<std::filesystem::path> base_root,
              std::optional<std::filesystem::path> log_dir, StatusChannel::Sender status_tx,
              BaseUrlChannel::Sender base_url_tx, ProvisionSettings settings = default_provision_settings())
      : resource_dir(std::move(resource_dir)),
        base_root(std::move(base_root)),
        log_dir(std::move(log_dir)),
        status_tx(std::move(status_tx)),
        base_url_tx(std::move(base_url_tx)),
        settings(std::move(settings)) {}

  const std::optional<std::filesystem::path> resource_dir;
  const std::optional<std::filesystem::path> base_root;
  const std::optional<std::filesystem::path> log_dir;
  const StatusChannel::Sender status_tx;
  const BaseUrlChannel::Sender base_url_tx;
  const ProvisionSettings settings;
  std::atomic<bool> running{false};
  // Set when the engine was withdrawn (ended, hung) and must be launched again; a task that
  // is already running launches once more when it finds this set at its end.
  mutable std::atomic<bool> relaunch_requested{false};
};

// Starts the provisioning task on the runtime unless one is running. With `retry`, first
// publishes downloading (0, unknown total) before returning.
void start_base_provisioning(std::shared_ptr<Provisioner> provisioner, App& app, bool retry);

// The spawned task: runs the whole flow, then clears `running`.
void run_provisioning_task(std::shared_ptr<Provisioner> provisioner, App& app);

// Plans, provisions when needed, launches the sidecar. Reports only through the two
// channels and the standard error stream.
void provision_and_launch_sidecar(const Provisioner& provisioner, App& app);

// Up to `settings.launch.attempts` launch attempts; publishes the base URL of the first
// healthy one and returns true, or false when every attempt failed.
bool launch_sidecar(const LaunchBase& plan, const Provisioner& provisioner, App& app);

// The failed status after every launch attempt failed: retryable, so the gate offers a retry.
inline constexpr const char* kEngineStartFailedCode = "SIDECAR_SPAWN_FAILED";
inline constexpr const char* kEngineStartFailedMessage = "처리 엔진을 시작하지 못했습니다. 다시 시도해 주세요.";

// For every command that needs the engine, before it waits for the engine's URL: an engine
// that has ended since its launch (crashed, killed) is withdrawn and launched again.
void relaunch_sidecar_if_exited(App& app);

// After a request to the engine at `base_url` got no answer (timeout, transport failure):
// an engine that has ended, or that does not answer its own health check either, is ended,
// reaped and launched again. `resume` runs once that is decided (its URL withdrawn), so
// that the caller's failure reaches the user only when a new request no longer goes to it.
void replace_unanswering_sidecar(App& app, const std::string& base_url, std::function<void()> resume);

// How long one health request may wait for its answer: the managed provisioner's setting, or
// the program's default without one.
std::chrono::milliseconds sidecar_health_probe_limit(App& app);

// The body of the command `retry_base_provision`.
void retry_base_provision(App& app);

}  // namespace qv
