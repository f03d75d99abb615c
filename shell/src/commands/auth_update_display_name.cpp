#include "commands/commands.h"
#include "auth/command_support.h"
#include "auth/account_api.h"

namespace qv::commands {

CommandOutcome auth_update_display_name(App& app, const CommandArgs& args) {
  auto state = managed_state<AuthState>(app, "state", args.command());
  if (!state) return fail(std::move(state).error());
  auto display_name = args.string("displayName");
  if (!display_name) return fail(std::move(display_name).error());
  return reply_or_reject(update_display_name(**state, *display_name));
}

}  // namespace qv::commands
