/*
 * Hands the same registry and host to the app, dialog, process and updater registrations, in that
 * order.
 */
#include "platform/linux/plugins/plugins.h"

namespace qv::platform::gtk {

void register_linux_plugins(PluginRegistry& registry, PluginHost& host) {
  register_app_plugin(registry, host);
  register_dialog_plugin(registry, host);
  register_process_plugin(registry, host);
  register_updater_plugin(registry, host);
}

}  // namespace qv::platform::gtk
