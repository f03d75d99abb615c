// The Linux plugins, one registration per plugin; register_plugins.cpp calls them all.
#pragma once

#include "platform/linux/plugin_host.h"

namespace qv::platform::gtk {

void register_app_plugin(PluginRegistry& registry, PluginHost& host);
void register_dialog_plugin(PluginRegistry& registry, PluginHost& host);
void register_process_plugin(PluginRegistry& registry, PluginHost& host);
void register_updater_plugin(PluginRegistry& registry, PluginHost& host);

}  // namespace qv::platform::gtk
