// The command dispatcher: matches a page call against a command table, runs the
// synchronous ones on the calling (main) thread and the others on the async runtime.
// The program's own table is in app/command_table.h.
#pragma once

#include <span>
#include <string_view>

#include "lib/app.h"
#include "lib/invoke.h"

namespace qv {

enum class CommandKind { Sync, Async };
using CommandFn = CommandOutcome (*)(App& app, const CommandArgs& args);
// An asynchronous command that awaits a reply: it starts its work and returns; while it
// waits it holds no thread, only the continuation that ends in `done`.
using AwaitingCommandFn = void (*)(App& app, const CommandArgs& args, CommandDone done);

struct CommandEntry {
  std::string_view name;
  CommandKind kind;
  CommandFn run;  // null until the command's body exists: such a name is not served
  AwaitingCommandFn await_reply = nullptr;  // in place of `run`
};

// A command table is ordered by name length.
using CommandTable = std::span<const CommandEntry>;

// Exact, case-sensitive match: by length first, then byte for byte among that length.
const CommandEntry* find_command(CommandTable table, std::string_view name);

// Stage and code of the rejection that a command gets when its body throws instead of
// returning: the call is answered and the program goes on.
inline constexpr std::string_view kInternalErrorStage = "internal";
inline constexpr std::string_view kInternalErrorCode = "INTERNAL_ERROR";

// Runs `entry` for `call` and answers it: at once on this thread for a synchronous
// command, from a runtime task otherwise. Nothing the body throws leaves this function or
// the task; it becomes the call's internal-error rejection. So does an awaiting command's
// continuation that ends without answering (it threw on its task, or was dropped).
void run_command(App& app, const CommandEntry& entry, InvokeCall call);

// Takes the call when its name is a served command and answers it (now for synchronous
// commands, from a runtime task for asynchronous ones); returns false and leaves the
// call untouched otherwise.
bool invoke_handler(App& app, CommandTable table, InvokeCall& call);

// What the platform's bridge calls for every page call that is not a plugin command:
// dispatches it, or rejects it with "Command {} not found".
void dispatch_page_call(App& app, CommandTable table, InvokeCall call);

}  // namespace qv
