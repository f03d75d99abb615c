/*
 * Shows the embedded content at an optional path inside a required rectangle, and answers null
 * once the showing has been reported as done. State, path and rectangle are checked in that order,
 * and the first failure is the one answered.
 */
#include "auth/command_support.h"
#include "auth/embed.h"
#include "commands/commands.h"

namespace qv::commands {

Result<EmbedRect, Rejection> rect_argument(const CommandArgs& args) {
  auto member = args.member("rect");
  if (!member) return fail(std::move(member).error());
  auto rect = read_embed_rect(**member);
  // The reader's error is tied to the argument name here, so both commands reject alike.
  if (!rect) return fail(args.invalid("rect", rect.error()));
  return *rect;
}

void content_embed_show(App& app, const CommandArgs& args, CommandDone done) {
  auto state = managed_state<AuthState>(app, "state", args.command());
  if (!state) return done(fail(std::move(state).error()));
  auto path = args.optional_string("path");
  if (!path) return done(fail(std::move(path).error()));
  auto rect = rect_argument(args);
  if (!rect) return done(fail(std::move(rect).error()));
  qv::content_embed_show(app, **state, *path, *rect, [done = std::move(done)](Result<void> shown) {
    if (!shown) return done(fail(reject_with(shown.error())));
    done(Reply(Json(nullptr)));
  });
}

}  // namespace qv::commands
