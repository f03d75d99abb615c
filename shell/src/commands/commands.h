// One function per IPC command. Each takes its arguments in the order the command
// table gives and answers with a JSON value or a rejection.
#pragma once

#include "lib/app.h"
#include "lib/invoke.h"

namespace qv::commands {

CommandOutcome write_text_file(App& app, const CommandArgs& args);

}  // namespace qv::commands
