/*
 * Passes the required "invitationId" argument to cancel_invitation with the managed auth state. A
 * missing state or bad argument is answered through done at once, before any request.
 */
#include "commands/commands.h"
#include "auth/command_support.h"
#include "auth/account_api.h"

namespace qv::commands {

void auth_cancel_invitation(App& app, const CommandArgs& args, CommandDone done) {
  auto state = managed_state<AuthState>(app, "state", args.command());
  if (!state) return done(fail(std::move(state).error()));
  auto invitation_id = args.string("invitationId");
  if (!invitation_id) return done(fail(std::move(invitation_id).error()));
  cancel_invitation(**state, *invitation_id, answer_with_json(std::move(done)));
}

}  // namespace qv::commands
