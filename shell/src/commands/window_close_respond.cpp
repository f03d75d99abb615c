#include "commands/commands.h"
#include "lib/window_close.h"

namespace qv::commands {

// {"id": the request's number, "answer": "close" | "asking" | "stay"}; answers whether the
// answer counted (false for a request that is over or was replaced by a later one).
CommandOutcome window_close_respond(App& app, const CommandArgs& args) {
  auto id = args.value("id");
  if (!id) return fail(std::move(id).error());
  if (!id->is_number_unsigned()) return fail(args.invalid("id", invalid_type_message(*id, "u64")));
  auto text = args.string("answer");
  if (!text) return fail(std::move(text).error());
  const auto answer = parse_close_answer(*text);
  if (!answer) {
    return fail(args.invalid("answer", "unknown variant `" + *text + "`, expected one of `close`, `asking`, `stay`"));
  }
  auto state = app.state<WindowCloseState>();
  const bool counted = state && state->respond(app, id->get<std::uint64_t>(), *answer);
  return Reply(Json(counted));
}

}  // namespace qv::commands
