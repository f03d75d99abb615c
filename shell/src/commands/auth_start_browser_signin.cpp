/*
 * Starts the browser sign-in and answers null once the start has succeeded, so null does not mean
 * that the user is signed in.
 */
#include "commands/commands.h"
#include "auth/command_support.h"
#include "auth/browser_signin.h"

namespace qv::commands {

CommandOutcome auth_start_browser_signin(App& app, const CommandArgs& args) {
  auto state = managed_state<AuthState>(app, "state", args.command());
  if (!state) return fail(std::move(state).error());
  auto started = start_browser_signin(app, **state);
  if (!started) return fail(reject_with(started.error()));
  return Reply(Json(nullptr));
}

}  // namespace qv::commands
