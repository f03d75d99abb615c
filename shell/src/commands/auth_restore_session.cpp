#include "commands/commands.h"
#include "auth/command_support.h"
#include "auth/session.h"

namespace qv::commands {

CommandOutcome auth_restore_session(App& app, const CommandArgs& args) {
  auto state = managed_state<AuthState>(app, "state", args.command());
  if (!state) return fail(std::move(state).error());
  auto restored = restore_session(**state);
  if (!restored) return fail(reject_with(restored.error()));
  return Reply(Json(*restored));
}

}  // namespace qv::commands
