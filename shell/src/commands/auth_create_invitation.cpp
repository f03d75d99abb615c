#include "commands/commands.h"
#include "auth/command_support.h"
#include "auth/account_api.h"

namespace qv::commands {

CommandOutcome auth_create_invitation(App& app, const CommandArgs& args) {
  auto state = managed_state<AuthState>(app, "state", args.command());
  if (!state) return fail(std::move(state).error());
  auto email = args.string("email");
  if (!email) return fail(std::move(email).error());
  return reply_or_reject(create_invitation(**state, *email));
}

}  // namespace qv::commands
