/*
 * Hides the embedded content through qv::content_embed_hide and answers null, or rejects with its
 * error.
 */
#include "auth/embed.h"
#include "commands/commands.h"

namespace qv::commands {

CommandOutcome content_embed_hide(App& app, const CommandArgs&) {
  auto hidden = qv::content_embed_hide(app);
  if (!hidden) return fail(reject_with(hidden.error()));
  return Reply(Json(nullptr));
}

}  // namespace qv::commands
