/*
 * Hands the required "email" argument to create_invitation, whose reply reaches done as JSON. A
 * failed state lookup or argument read rejects before that call.
 */
#include "commands/commands.h"
#include "auth/command_support.h"
#include "auth/account_api.h"

namespace qv::commands {

void auth_create_invitation(App& app, const CommandArgs& args, CommandDone done) {
  auto state = managed_state<AuthState>(app, "state", args.command());
  if (!state) return done(fail(std::move(state).error()));
  auto email = args.string("email");
  if (!email) return done(fail(std::move(email).error()));
  create_invitation(**state, *email, answer_with_json(std::move(done)));
}

}  // namespace qv::commands
