// "plugin:process|restart": the event loop ends the normal way (the exit work runs and the
// sidecar is stopped), then the application starts the program again with its arguments.
#include "platform/linux/plugins/plugins.h"

namespace qv::platform::gtk {

void register_process_plugin(PluginRegistry& registry, PluginHost& host) {
  registry.add("plugin:process|restart", [&host](InvokeCall call) {
    call.responder->resolve("null");
    host.request_exit(/*restart=*/true);
  });
}

}  // namespace qv::platform::gtk
