#include "commands/commands.h"
#include "provisioner/provisioner.h"
#include "sidecar/sidecar_health.h"

namespace qv::commands {

CommandOutcome check_sidecar_health(App& app, const CommandArgs&) {
  auto state = app.state<SidecarState>();
  if (!state) return fail(reject_with(app_error_sidecar_health_failed("sidecar failed to start")));
  relaunch_sidecar_if_exited(app);
  auto health = qv::check_sidecar_health(*state);
  if (!health) return fail(reject_with(health.error()));
  // "status" before "service", as the reply's form has them.
  return Reply::raw(serialize_sidecar_health(*health));
}

}  // namespace qv::commands
