#include "auth/command_support.h"
#include "auth/embed.h"
#include "commands/commands.h"

namespace qv::commands {

Result<EmbedRect, Rejection> rect_argument(const CommandArgs& args) {
  auto member = args.member("rect");
  if (!member) return fail(std::move(member).error());
  auto rect = read_embed_rect(**member);
  if (!rect) return fail(args.invalid("rect", rect.error()));
  return *rect;
}

CommandOutcome content_embed_show(App& app, const CommandArgs& args) {
  auto state = managed_state<AuthState>(app, "state", args.command());
  if (!state) return fail(std::move(state).error());
  auto path = args.optional_string("path");
  if (!path) return fail(std::move(path).error());
  auto rect = rect_argument(args);
  if (!rect) return fail(std::move(rect).error());
  auto shown = qv::content_embed_show(app, **state, *path, *rect);
  if (!shown) return fail(reject_with(shown.error()));
  return Reply(Json(nullptr));
}

}  // namespace qv::commands
