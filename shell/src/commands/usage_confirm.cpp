/*
 * Relays the "body" argument under the action name "confirm" and returns the result as a reply or
 * rejection; a missing body is rejected first.
 */
#include "commands/commands.h"
#include "auth/command_support.h"
#include "auth/relays.h"

namespace qv::commands {

CommandOutcome usage_confirm(App& app, const CommandArgs& args) {
  auto state = managed_state<AuthState>(app, "state", args.command());
  if (!state) return fail(std::move(state).error());
  auto body = args.value("body");
  if (!body) return fail(std::move(body).error());
  return reply_or_reject(relay_usage_action(**state, "confirm", *body));
}

}  // namespace qv::commands
