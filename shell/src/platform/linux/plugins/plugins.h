// The Linux plugins, one registration per plugin; register_plugins.cpp calls them all.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/plugin_host.h"

namespace qv::platform::gtk {

void register_app_plugin(PluginRegistry& registry, PluginHost& host);
void register_dialog_plugin(PluginRegistry& registry, PluginHost& host);
void register_process_plugin(PluginRegistry& registry, PluginHost& host);
void register_updater_plugin(PluginRegistry& registry, PluginHost& host);

// A file dialog filter (floating reference) that matches names ending in "." and one of
// `extensions` in any letter case ("pdf" takes "판결문.PDF"); "*" matches every name.
GtkFileFilter* new_file_filter(const std::string& name, const std::vector<std::string>& extensions);

}  // namespace qv::platform::gtk
