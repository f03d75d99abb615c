/*
 * Takes no arguments of its own: it needs the managed auth state, then list_members answers
 * through done as JSON.
 */
#include "commands/commands.h"
#include "auth/command_support.h"
#include "auth/account_api.h"

namespace qv::commands {

void auth_list_members(App& app, const CommandArgs& args, CommandDone done) {
  auto state = managed_state<AuthState>(app, "state", args.command());
  if (!state) return done(fail(std::move(state).error()));
  list_members(**state, answer_with_json(std::move(done)));
}

}  // namespace qv::commands
