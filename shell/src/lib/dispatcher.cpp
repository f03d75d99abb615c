#include "lib/dispatcher.h"

#include <utility>

namespace qv {
namespace {

constexpr std::size_t kShortestName = 10;
constexpr std::size_t kLongestName = 26;

void answer(Responder& responder, CommandOutcome outcome) {
  if (outcome) {
    responder.resolve(std::move(outcome).value().json);
  } else {
    responder.reject(to_json_text(outcome.error()));
  }
}

}  // namespace

const CommandEntry* find_command(std::string_view name) {
  if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
  for (const auto& entry : command_table()) {
    if (entry.name.size() < name.size()) continue;
    if (entry.name.size() > name.size()) break;  // the table is ordered by length
    if (entry.name == name) return entry.run || entry.await_reply ? &entry : nullptr;
  }
  return nullptr;
}

bool invoke_handler(App& app, InvokeCall& call) {
  const CommandEntry* entry = find_command(call.command);
  if (!entry) return false;
  if (entry->kind == CommandKind::Sync) {
    CommandArgs args(entry->name, call.payload);
    answer(*call.responder, entry->run(app, args));
    return true;
  }
  app.runtime().spawn([&app, entry, call = std::move(call)]() {
    CommandArgs args(entry->name, call.payload);
    if (entry->await_reply) {
      entry->await_reply(app, args, [responder = call.responder](CommandOutcome outcome) {
        answer(*responder, std::move(outcome));
      });
      return;
    }
    answer(*call.responder, entry->run(app, args));
  });
  return true;
}

void dispatch_page_call(App& app, InvokeCall call) {
  if (!invoke_handler(app, call)) {
    call.responder->reject(to_json_text(Json("Command " + call.command + " not found")));
  }
}

}  // namespace qv
