#include "commands/commands.h"
#include "auth/command_support.h"
#include "auth/account_api.h"

namespace qv::commands {

CommandOutcome auth_cancel_invitation(App& app, const CommandArgs& args) {
  auto state = managed_state<AuthState>(app, "state", args.command());
  if (!state) return fail(std::move(state).error());
  auto invitation_id = args.string("invitationId");
  if (!invitation_id) return fail(std::move(invitation_id).error());
  return reply_or_reject(cancel_invitation(**state, *invitation_id));
}

}  // namespace qv::commands
