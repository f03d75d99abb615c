/*
 * Triggers another provisioning attempt and answers null without reporting its outcome.
 */
#include "commands/commands.h"
#include "provisioner/provisioner.h"

namespace qv::commands {

CommandOutcome retry_base_provision(App& app, const CommandArgs&) {
  qv::retry_base_provision(app);
  return Reply(Json(nullptr));
}

}  // namespace qv::commands
