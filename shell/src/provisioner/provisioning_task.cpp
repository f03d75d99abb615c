#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "build_config.h"
#include "provisioner/provisioner.h"
#include "sidecar/bootstrap/base_download.h"
#include "sidecar/bootstrap/base_verify.h"
#include "sidecar/sidecar_state.h"

namespace qv {
namespace {

constexpr const char* kIncompleteCode = "BASE_INCOMPLETE";
constexpr const char* kIncompleteMessage = "처리 엔진을 준비했지만 버전이 일치하지 않습니다. 다시 시도해 주세요.";

// One diagnostic line on the standard error stream, written in one piece.
void diagnostic(const std::string& line) {
  const std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void publish(const Provisioner& provisioner, BaseProvisionStatus status) { provisioner.status_tx.send(std::move(status)); }

// Download, verification and extraction of the required base into its version folder.
Result<void> provision_base(const Provisioner& provisioner, const LaunchNeedsProvision& need) {
  const ProvisionSettings& settings = provisioner.settings;
  // A key that cannot verify anything would only refuse the archive after the whole download.
  if (auto key = check_base_public_key(settings.base_public_key); !key) return fail(std::move(key).error());
  auto prepared = prepare_base_download(need.required_version, need.target_dir, settings.base_download_url,
                                        settings.base_public_key);
  if (!prepared) return fail(std::move(prepared).error());
  const BaseDownloadPlan& plan = prepared->plan;
  const HttpClient& client = prepared->client;

  bool restarted = false;
  bool texts_fetched = false;
  std::string signature_text;
  std::optional<std::string> checksum_text;
  for (;;) {
    auto resumed = download_partial_archive(plan, client, restarted, provisioner.status_tx);
    if (!resumed) return fail(std::move(resumed).error());
    publish(provisioner, ProvisionVerifying{});

    // The second pass after a failed check reuses the texts of the first.
    if (!texts_fetched) {
      auto signature = fetch_provision_text(client, plan.signature_url);
      if (!signature) return fail(std::move(signature).error());
      signature_text = std::move(signature).value();
      // The checksum is optional: without it the signature alone decides.
      if (auto checksum = fetch_provision_text(client, plan.checksum_url)) checksum_text = std::move(checksum).value();
      texts_fetched = true;
    }

    auto verified = verify_base_archive(plan.partial_path, signature_text, checksum_text, plan.public_key);
    if (verified) break;
    remove_partial_download(plan.partial_path);
    // Bytes kept from an earlier pass may be what is wrong: one fresh download, no more.
    if (*resumed && !restarted) {
      restarted = true;
      continue;
    }
    return fail(std::move(verified).error());
  }

  publish(provisioner, ProvisionExtracting{});
  auto extracted = extract_base_archive(plan.partial_path, plan.target_dir);
  if (!extracted) return fail(std::move(extracted).error());
  remove_partial_download(plan.partial_path);
  return {};
}

// However a run ends, with or without a launch (a failed plan or download, an exception),
// requests stop waiting for a launch of its own: its announcement ends, unless another run
// follows for a relaunch asked for meanwhile. Then `running` is cleared.
void end_run(Provisioner& provisioner, App& app, bool run_may_follow) {
  if (!run_may_follow || !provisioner.relaunch_requested.load()) {
    if (auto state = app.state<SidecarState>()) end_sidecar_launch(*state, provisioner.base_url_tx);
  }
  provisioner.running.store(false);
}

struct RunEnd {
  Provisioner& provisioner;
  App& app;
  const int exceptions = std::uncaught_exceptions();
  // An exception ends the task: no run follows it.
  ~RunEnd() { end_run(provisioner, app, std::uncaught_exceptions() == exceptions); }
};

}  // namespace

ProvisionSettings default_provision_settings() {
  return ProvisionSettings{build::kBaseDownloadUrl, build::kBasePublicKey, SidecarLaunchTimings{}};
}

void start_base_provisioning(std::shared_ptr<Provisioner> provisioner, App& app, bool retry) {
  if (provisioner->running.exchange(true)) return;
  // Published before the caller returns, so a status read after a retry never shows the
  // failure that preceded it.
  if (retry) publish(*provisioner, ProvisionDownloading{0, std::nullopt});
  Provisioner& record = *provisioner;
  try {
    app.runtime().spawn([provisioner = std::move(provisioner), &app]() mutable {
      run_provisioning_task(std::move(provisioner), app);
    });
  } catch (...) {
    // No task: nothing may stay announced or running on its behalf.
    end_run(record, app, /*run_may_follow=*/false);
    throw;
  }
}

void run_provisioning_task(std::shared_ptr<Provisioner> provisioner, App& app) {
  for (;;) {
    {
      RunEnd run_end{*provisioner, app};
      // This run answers every request for a relaunch made before it.
      provisioner->relaunch_requested.store(false);
      provision_and_launch_sidecar(*provisioner, app);
    }
    // A request that came while this run could no longer start one (its engine died just
    // after its launch) is answered by one more run, unless another task has started.
    if (!provisioner->relaunch_requested.load() || provisioner->running.exchange(true)) return;
  }
}

void provision_and_launch_sidecar(const Provisioner& provisioner, App& app) {
  auto plan = resolve_launch_plan(provisioner.resource_dir, provisioner.base_root);
  if (!plan) {
    diagnostic("sidecar launch resolution failed: " + app_error_debug_fmt(plan.error()));
    // Without a plan there is no engine: the gate must offer a retry rather than open the
    // workspace (or stay on the progress a retry published).
    publish(provisioner, failed_status_from_error(plan.error()));
    return;
  }

  if (auto* need = std::get_if<LaunchNeedsProvision>(&*plan)) {
    publish(provisioner, ProvisionDownloading{0, std::nullopt});
    const bool migrated = provisioner.resource_dir &&
                          migrate_install_dir_base(*provisioner.resource_dir, need->target_dir, need->required_version);
    if (migrated) {
      diagnostic("migrated install-dir base v" + need->required_version + " -> " + need->target_dir.string());
    } else if (auto provisioned = provision_base(provisioner, *need); !provisioned) {
      diagnostic("base provisioning failed: " + app_error_debug_fmt(provisioned.error()));
      publish(provisioner, failed_status_from_error(provisioned.error()));
      return;
    }

    auto replanned = resolve_launch_plan(provisioner.resource_dir, provisioner.base_root);
    if (!replanned) {
      diagnostic("re-plan after provisioning failed: " + app_error_debug_fmt(replanned.error()));
      publish(provisioner, failed_status_from_error(replanned.error()));
      return;
    }
    if (std::holds_alternative<LaunchNeedsProvision>(*replanned)) {
      diagnostic("base still not exact-matching after provisioning at " + need->target_dir.string());
      publish(provisioner, ProvisionFailed{kIncompleteCode, kIncompleteMessage, true});
      return;
    }
    plan = std::move(replanned);
  }

  // Ready only once the engine answers: a base that is installed but cannot be started must
  // not open the workspace.
  if (launch_sidecar(std::get<LaunchBase>(*plan), provisioner, app)) {
    publish(provisioner, ProvisionReady{});
  } else {
    publish(provisioner, ProvisionFailed{kEngineStartFailedCode, kEngineStartFailedMessage, true});
  }
}

void retry_base_provision(App& app) {
  if (auto provisioner = app.state<Provisioner>()) start_base_provisioning(std::move(provisioner), app, true);
}

}  // namespace qv
