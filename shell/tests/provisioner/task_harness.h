// A running application for the provisioning task: the managed states, a Provisioner with
// fast launch timings, and a recorder of every status the task publishes.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "provisioner/provisioner.h"
#include "sidecar/fixture_base.h"
#include "sidecar/sidecar_state.h"
#include "support/fake_platform.h"

namespace qv::testing {

inline std::string describe(const BaseProvisionStatus& status) { return serialize_provision_status(status); }

// Collects the distinct successive statuses of a channel from a thread of its own.
class StatusRecorder {
 public:
  explicit StatusRecorder(StatusChannel::Receiver receiver) : receiver_(std::move(receiver)) {
    seen_.push_back(describe(receiver_.borrow_and_update()));
    // Every publication, in order: the channel itself keeps only the latest.
    receiver_.observe([this](const BaseProvisionStatus& status) {
      std::string text = describe(status);
      std::lock_guard lock(mutex_);
      if (seen_.back() != text) seen_.push_back(std::move(text));
    });
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  // The phases seen, with successive "downloading" publications folded into one.
  std::vector<std::string> phases() {
    std::vector<std::string> result;
    for (const auto& text : seen()) {
      const auto phase = Json::parse(text)["phase"].get<std::string>();
      if (result.empty() || result.back() != phase || phase != "downloading") result.push_back(phase);
    }
    return result;
  }

 private:
  StatusChannel::Receiver receiver_;
  std::mutex mutex_;
  std::vector<std::string> seen_;
};

inline SidecarLaunchTimings fast_launch_timings() {
  SidecarLaunchTimings timings;
  timings.attempt_pause = std::chrono::milliseconds(10);
  timings.probe_pause = std::chrono::milliseconds(50);
  timings.health_probe_limit = std::chrono::seconds(1);
  return timings;
}

class TaskHarness {
 public:
  // `request_limit`: the sidecar client's whole-request limit.
  explicit TaskHarness(ProvisionSettings settings = {"http://127.0.0.1:9/base", "", fast_launch_timings()},
                       std::chrono::milliseconds request_limit = kSidecarRequestTimeout)
      : runtime_(2), app_(runtime_) {
    app_.attach_platform(platform_);
    sidecar_ = std::make_shared<SidecarState>(make_sidecar_client(nullptr, request_limit), base_url_.receiver());
    app_.manage(sidecar_);
    app_.manage(std::make_shared<BaseProvisionState>(BaseProvisionState{status_.receiver()}));
    provisioner_ = std::make_shared<Provisioner>(resource_dir(), base_root(), log_dir(), status_.sender(),
                                                 base_url_.sender(), std::move(settings));
    app_.manage(provisioner_);
  }
  ~TaskHarness() {
    wait_until_idle();
    if (auto child = take_sidecar_child(*sidecar_)) {
      child->kill();
      child->wait();
    }
  }

  fs::path resource_dir() const { return dir_.path() / "install"; }
  fs::path base_root() const { return dir_.path() / "roaming" / "base"; }
  fs::path log_dir() const { return dir_.path() / "local" / "logs"; }
  fs::path version_dir(const std::string& version) const { return base_root() / version; }

  // Starts the task and waits for its end.
  void run(bool retry = false) {
    start(retry);
    wait_until_idle();
  }
  void start(bool retry = false) { start_base_provisioning(provisioner_, app_, retry); }
  void wait_until_idle() { ASSERT_TRUE(eventually([&] { return !provisioner_->running; }, std::chrono::minutes(2))); }

  std::optional<std::string> published_url() { return sidecar_->base_url_rx.borrow(); }
  BaseProvisionStatus status() { return status_.sender().current(); }

  App& app() { return app_; }
  Provisioner& provisioner() { return *provisioner_; }
  SidecarState& sidecar() { return *sidecar_; }
  StatusChannel& status_channel() { return status_; }

 private:
  TempDir dir_;
  TaskRuntime runtime_;
  App app_;
  FakePlatform platform_;
  StatusChannel status_{ProvisionIdle{}};
  BaseUrlChannel base_url_{std::nullopt};
  std::shared_ptr<SidecarState> sidecar_;
  std::shared_ptr<Provisioner> provisioner_;
};

}  // namespace qv::testing
