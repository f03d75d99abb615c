// Plugin commands ("plugin:NAME|COMMAND") as the page's bridge routes them. The bridge refuses
// a name the main window is not granted before anything runs; a granted name goes to the
// handler registered for it, or is answered "not supported" when this platform has none.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "lib/invoke.h"

namespace qv::platform {

// Takes the call and answers it exactly once through `call.responder` (now or later, from
// any thread). Called on the main thread.
using PluginHandler = std::function<void(InvokeCall call)>;

class PluginRegistry {
 public:
  // Registers the handler for one IPC name such as "plugin:dialog|open"; a second
  // registration of the same name replaces the first.
  void add(std::string ipc_name, PluginHandler handler);
  const PluginHandler* find(std::string_view ipc_name) const;

 private:
  std::unordered_map<std::string, PluginHandler> handlers_;
};

inline constexpr std::string_view kPluginPrefix = "plugin:";
inline bool is_plugin_call(std::string_view command) { return command.starts_with(kPluginPrefix); }

// Rejection texts of refused plugin calls (JSON strings on the page).
std::string plugin_not_allowed_text(std::string_view ipc_name);
std::string plugin_not_supported_text(std::string_view ipc_name);

// Routes one page call: plugin calls by the grant and the registry, every other call to
// `on_invoke` (the program's own commands). Runs on the main thread.
void route_page_call(InvokeCall call, const PluginRegistry& plugins,
                     const std::function<void(InvokeCall)>& on_invoke);

}  // namespace qv::platform
