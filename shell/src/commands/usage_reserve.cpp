/*
 * Relays the "body" argument under the action name "reserve", with the answer arriving later
 * through done. The body's content is not inspected here, just passed on.
 */
#include "commands/commands.h"
#include "auth/command_support.h"
#include "auth/relays.h"

namespace qv::commands {

void usage_reserve(App& app, const CommandArgs& args, CommandDone done) {
  auto state = managed_state<AuthState>(app, "state", args.command());
  if (!state) return done(fail(std::move(state).error()));
  auto body = args.value("body");
  if (!body) return done(fail(std::move(body).error()));
  relay_usage_action(**state, "reserve", *body, answer_with_json(std::move(done)));
}

}  // namespace qv::commands
