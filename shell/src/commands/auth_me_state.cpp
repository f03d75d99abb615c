/*
 * Returns what fetch_me_state yields for the managed auth state, as a reply or a rejection; a
 * failed lookup returns first.
 */
#include "commands/commands.h"
#include "auth/command_support.h"
#include "auth/account_api.h"

namespace qv::commands {

CommandOutcome auth_me_state(App& app, const CommandArgs& args) {
  auto state = managed_state<AuthState>(app, "state", args.command());
  if (!state) return fail(std::move(state).error());
  return reply_or_reject(fetch_me_state(**state));
}

}  // namespace qv::commands
