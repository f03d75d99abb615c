#include "commands/commands.h"
#include "sidecar/bootstrap/base_provision_status.h"

namespace qv::commands {

CommandOutcome base_provision_status(App& app, const CommandArgs&) {
  auto state = app.state<BaseProvisionState>();
  const BaseProvisionStatus status = state ? read_provision_status(*state) : BaseProvisionStatus(ProvisionIdle{});
  // "phase" leads the reply, so the text is written in its own member order.
  return Reply::raw(serialize_provision_status(status));
}

}  // namespace qv::commands
