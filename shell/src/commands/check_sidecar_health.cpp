/*
 * Reports the sidecar's health, after first relaunching a sidecar that has exited so that the
 * probe can find a live one. Without a sidecar state the answer is a retryable
 * SIDECAR_HEALTH_FAILED rejection.
 */
#include "commands/commands.h"
#include "provisioner/provisioner.h"
#include "sidecar/sidecar_health.h"

namespace qv::commands {

void check_sidecar_health(App& app, const CommandArgs&, CommandDone done) {
  auto state = app.state<SidecarState>();
  if (!state) return done(fail(reject_with(app_error_sidecar_health_failed("sidecar failed to start"))));
  relaunch_sidecar_if_exited(app);
  // The qv:: prefix picks the probing function; the bare name would find this command.
  qv::check_sidecar_health(
      *state, kSidecarReadyTimeout, sidecar_health_probe_limit(app),
      [done = std::move(done)](Result<SidecarHealth> health) {
        if (!health) return done(fail(reject_with(health.error())));
        // "status" before "service", as the reply's form has them.
        done(Reply::raw(serialize_sidecar_health(*health)));
      },
      [&app](const std::string& base_url, std::function<void()> resume) {
        replace_unanswering_sidecar(app, base_url, std::move(resume));
      });
}

}  // namespace qv::commands
