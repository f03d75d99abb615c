// The program's 22 IPC commands and the dispatch of page calls against them.
#pragma once

#include "lib/dispatcher.h"

namespace qv {

// Ordered by name length.
CommandTable command_table();

inline const CommandEntry* find_command(std::string_view name) { return find_command(command_table(), name); }
inline bool invoke_handler(App& app, InvokeCall& call) { return invoke_handler(app, command_table(), call); }
// What the platform's bridge calls for every page call that is not a plugin command.
inline void dispatch_page_call(App& app, InvokeCall call) { dispatch_page_call(app, command_table(), std::move(call)); }

}  // namespace qv
