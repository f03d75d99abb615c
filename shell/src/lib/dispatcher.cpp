#include "lib/dispatcher.h"

#include <exception>
#include <utility>

namespace qv {
namespace {

void answer(Responder& responder, CommandOutcome outcome) {
  if (outcome) {
    responder.resolve(std::move(outcome).value().json);
  } else {
    responder.reject(to_json_text(outcome.error()));
  }
}

Rejection internal_error(std::string_view command, std::string_view what) {
  return reject_with(AppError{std::string(kInternalErrorStage), std::string(kInternalErrorCode),
                              "command " + std::string(command) + " failed unexpectedly: " + std::string(what),
                              false});
}

// A throwing body must not end the program (on the main thread the exception would cross
// the toolkit's C callback) nor leave the page waiting: the call is rejected instead.
// An awaiting command's continuation runs later on a runtime task of its own; what throws
// there is outside this frame.
void run_and_answer(App& app, const CommandEntry& entry, const InvokeCall& call) {
  try {
    CommandArgs args(entry.name, call.payload);
    if (entry.await_reply) {
      entry.await_reply(app, args, [responder = call.responder](CommandOutcome outcome) {
        answer(*responder, std::move(outcome));
      });
      return;
    }
    answer(*call.responder, entry.run(app, args));
  } catch (const std::exception& error) {
    call.responder->reject(to_json_text(internal_error(entry.name, error.what())));
  } catch (...) {
    call.responder->reject(to_json_text(internal_error(entry.name, "unknown exception")));
  }
}

}  // namespace

const CommandEntry* find_command(CommandTable table, std::string_view name) {
  if (table.empty() || name.size() < table.front().name.size() || name.size() > table.back().name.size()) {
    return nullptr;
  }
  for (const auto& entry : table) {
    if (entry.name.size() < name.size()) continue;
    if (entry.name.size() > name.size()) break;  // the table is ordered by length
    if (entry.name == name) return entry.run || entry.await_reply ? &entry : nullptr;
  }
  return nullptr;
}

void run_command(App& app, const CommandEntry& entry, InvokeCall call) {
  if (entry.kind == CommandKind::Sync) {
    run_and_answer(app, entry, call);
    return;
  }
  app.runtime().spawn([&app, &entry, call = std::move(call)]() { run_and_answer(app, entry, call); });
}

bool invoke_handler(App& app, CommandTable table, InvokeCall& call) {
  const CommandEntry* entry = find_command(table, call.command);
  if (!entry) return false;
  run_command(app, *entry, std::move(call));
  return true;
}

void dispatch_page_call(App& app, CommandTable table, InvokeCall call) {
  if (!invoke_handler(app, table, call)) {
    call.responder->reject(to_json_text(Json("Command " + call.command + " not found")));
  }
}

}  // namespace qv
