#include "lib/dispatcher.h"

#include <atomic>
#include <exception>
#include <memory>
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

// Shared by every copy of an awaiting command's `done`. Its continuation runs later on a
// runtime task of its own, outside the frame below: when it throws there (or is dropped)
// the last copy goes without having answered, and the call is rejected then instead of
// staying unanswered.
class PendingAnswer {
 public:
  PendingAnswer(std::shared_ptr<Responder> responder, std::string_view command)
      : responder_(std::move(responder)), command_(command) {}
  PendingAnswer(const PendingAnswer&) = delete;
  PendingAnswer& operator=(const PendingAnswer&) = delete;
  ~PendingAnswer() {
    if (answered_.load()) return;
    responder_->reject(to_json_text(internal_error(command_, "it ended without an answer")));
  }

  void answer(CommandOutcome outcome) {
    answered_.store(true);
    qv::answer(*responder_, std::move(outcome));
  }
  void mark_answered() { answered_.store(true); }

 private:
  std::shared_ptr<Responder> responder_;
  std::string_view command_;  // a table entry's name, alive for the run
  std::atomic<bool> answered_{false};
};

// A throwing body must not end the program (on the main thread the exception would cross
// the toolkit's C callback) nor leave the page waiting: the call is rejected instead.
void run_and_answer(App& app, const CommandEntry& entry, const InvokeCall& call) {
  std::shared_ptr<PendingAnswer> pending;
  try {
    CommandArgs args(entry.name, call.payload);
    if (entry.await_reply) {
      pending = std::make_shared<PendingAnswer>(call.responder, entry.name);
      entry.await_reply(app, args, [pending](CommandOutcome outcome) { pending->answer(std::move(outcome)); });
      return;
    }
    answer(*call.responder, entry.run(app, args));
  } catch (const std::exception& error) {
    if (pending) pending->mark_answered();
    call.responder->reject(to_json_text(internal_error(entry.name, error.what())));
  } catch (...) {
    if (pending) pending->mark_answered();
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
