/*
 * Keeps handlers in a map that route_page_call reads to pass a page call on or reject it. Each
 * call is moved to one taker at most, and a rejection goes out through the call's own responder.
 * The grant is checked before the lookup, so an ungranted name gets the same refusal whether or
 * not a handler is registered.
 */
#include "platform/plugin_registry.h"

#include "lib/context.h"

namespace qv::platform {

void PluginRegistry::add(std::string ipc_name, PluginHandler handler) {
  handlers_.insert_or_assign(std::move(ipc_name), std::move(handler));
}

// Null means no handler. The pointer leads into the map and stays valid when other names are added
// later.
const PluginHandler* PluginRegistry::find(std::string_view ipc_name) const {
  auto it = handlers_.find(std::string(ipc_name));
  return it == handlers_.end() ? nullptr : &it->second;
}

std::string plugin_not_allowed_text(std::string_view ipc_name) {
  return std::string(ipc_name) + " not allowed";
}

std::string plugin_not_supported_text(std::string_view ipc_name) {
  return std::string(ipc_name) + " is not supported on this platform";
}

void route_page_call(InvokeCall call, const PluginRegistry& plugins,
                     const std::function<void(InvokeCall)>& on_invoke) {
  if (!is_plugin_call(call.command)) {
    on_invoke(std::move(call));
    return;
  }
  if (!is_plugin_command_allowed(call.command)) {
    call.responder->reject(to_json_text(Json(plugin_not_allowed_text(call.command))));
    return;
  }
  if (const PluginHandler* handler = plugins.find(call.command)) {
    (*handler)(std::move(call));
    return;
  }
  call.responder->reject(to_json_text(Json(plugin_not_supported_text(call.command))));
}

}  // namespace qv::platform
