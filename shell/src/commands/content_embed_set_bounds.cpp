/*
 * Moves the embedded content to the "rect" argument, read by the same helper as the show command,
 * and answers null on success.
 */
#include "auth/embed.h"
#include "commands/commands.h"

namespace qv::commands {

CommandOutcome content_embed_set_bounds(App& app, const CommandArgs& args) {
  auto rect = rect_argument(args);
  if (!rect) return fail(std::move(rect).error());
  auto placed = qv::content_embed_set_bounds(app, *rect);
  if (!placed) return fail(reject_with(placed.error()));
  return Reply(Json(nullptr));
}

}  // namespace qv::commands
