/*
 * Sends the required "displayName" argument to update_display_name and lets its reply answer done
 * as JSON. The text is passed on unchecked here, so an empty name gets through.
 */
#include "commands/commands.h"
#include "auth/command_support.h"
#include "auth/account_api.h"

namespace qv::commands {

void auth_update_display_name(App& app, const CommandArgs& args, CommandDone done) {
  auto state = managed_state<AuthState>(app, "state", args.command());
  if (!state) return done(fail(std::move(state).error()));
  auto display_name = args.string("displayName");
  if (!display_name) return done(fail(std::move(display_name).error()));
  update_display_name(**state, *display_name, answer_with_json(std::move(done)));
}

}  // namespace qv::commands
