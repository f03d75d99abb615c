/*
 * Runs sign_out on the managed auth state and answers null when it succeeds; its error, or a
 * missing state, becomes the rejection.
 */
#include "commands/commands.h"
#include "auth/command_support.h"
#include "auth/session.h"

namespace qv::commands {

CommandOutcome auth_sign_out(App& app, const CommandArgs& args) {
  auto state = managed_state<AuthState>(app, "state", args.command());
  if (!state) return fail(std::move(state).error());
  auto signed_out = sign_out(app, **state);
  if (!signed_out) return fail(reject_with(signed_out.error()));
  return Reply(Json(nullptr));
}

}  // namespace qv::commands
