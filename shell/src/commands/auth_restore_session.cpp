/*
 * Answers the page with true or false once restore_session reports back, or with a rejection. The
 * shared pointer itself is handed over, which keeps the state alive meanwhile.
 */
#include "commands/commands.h"
#include "auth/command_support.h"
#include "auth/session.h"

namespace qv::commands {

void auth_restore_session(App& app, const CommandArgs& args, CommandDone done) {
  auto state = managed_state<AuthState>(app, "state", args.command());
  if (!state) return done(fail(std::move(state).error()));
  restore_session(std::move(state).value(), [done = std::move(done)](Result<bool> restored) {
    if (!restored) return done(fail(reject_with(restored.error())));
    done(Reply(Json(*restored)));
  });
}

}  // namespace qv::commands
