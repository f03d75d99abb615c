#include "lib/context.h"

#include <algorithm>
#include <array>

#include "build_config.h"

namespace qv {
namespace {

// Sorted, so that a lookup is a binary search.
constexpr std::array<std::string_view, 100> kAllowed = [] {
  std::array<std::string_view, 100> list = {
      // app (8)
      "plugin:app|bundle_type", "plugin:app|identifier", "plugin:app|name", "plugin:app|register_listener",
      "plugin:app|remove_listener", "plugin:app|supports_multiple_windows", "plugin:app|version",
      "plugin:app|framework_version",
      // dialog (3)
      "plugin:dialog|message", "plugin:dialog|open", "plugin:dialog|save",
      // event (4)
      "plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen", "plugin:event|unlisten",
      // image (5)
      "plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|new", "plugin:image|rgba", "plugin:image|size",
      // menu (22)
      "plugin:menu|append", "plugin:menu|create_default", "plugin:menu|get", "plugin:menu|insert",
      "plugin:menu|is_checked", "plugin:menu|is_enabled", "plugin:menu|items", "plugin:menu|new", "plugin:menu|popup",
      "plugin:menu|prepend", "plugin:menu|remove", "plugin:menu|remove_at", "plugin:menu|set_accelerator",
      "plugin:menu|set_as_app_menu", "plugin:menu|set_as_help_menu_for_nsapp", "plugin:menu|set_as_window_menu",
      "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:menu|set_checked", "plugin:menu|set_enabled",
      "plugin:menu|set_icon", "plugin:menu|set_text", "plugin:menu|text",
      // path (8)
      "plugin:path|basename", "plugin:path|dirname", "plugin:path|extname", "plugin:path|is_absolute",
      "plugin:path|join", "plugin:path|normalize", "plugin:path|resolve", "plugin:path|resolve_directory",
      // process (1)
      "plugin:process|restart",
      // resources (1)
      "plugin:resources|close",
      // tray (12)
      "plugin:tray|get_by_id", "plugin:tray|new", "plugin:tray|remove_by_id", "plugin:tray|set_icon",
      "plugin:tray|set_icon_as_template", "plugin:tray|set_icon_with_as_template", "plugin:tray|set_menu",
      "plugin:tray|set_show_menu_on_left_click", "plugin:tray|set_temp_dir_path", "plugin:tray|set_title",
      "plugin:tray|set_tooltip", "plugin:tray|set_visible",
      // updater (4)
      "plugin:updater|check", "plugin:updater|download", "plugin:updater|download_and_install",
      "plugin:updater|install",
      // webview (4)
      "plugin:webview|get_all_webviews", "plugin:webview|internal_toggle_devtools", "plugin:webview|webview_position",
      "plugin:webview|webview_size",
      // window (28)
      "plugin:window|activity_name", "plugin:window|available_monitors", "plugin:window|current_monitor",
      "plugin:window|cursor_position", "plugin:window|get_all_windows", "plugin:window|inner_position",
      "plugin:window|inner_size", "plugin:window|internal_toggle_maximize", "plugin:window|is_always_on_top",
      "plugin:window|is_closable", "plugin:window|is_decorated", "plugin:window|is_enabled", "plugin:window|is_focused",
      "plugin:window|is_fullscreen", "plugin:window|is_maximizable", "plugin:window|is_maximized",
      "plugin:window|is_minimizable", "plugin:window|is_minimized", "plugin:window|is_resizable",
      "plugin:window|is_visible", "plugin:window|monitor_from_point", "plugin:window|outer_position",
      "plugin:window|outer_size", "plugin:window|primary_monitor", "plugin:window|scale_factor",
      "plugin:window|scene_identifier", "plugin:window|theme", "plugin:window|title",
  };
  std::sort(list.begin(), list.end());
  return list;
}();

}  // namespace

AppContext generate_context() {
  AppContext context;
  context.updater_endpoint = build::kUpdaterEndpoint;
  context.updater_public_key = build::kUpdaterPublicKey;
  context.use_dev_server = build::kUseDevServer;
  context.dev_url = build::kDevUrl;
  return context;
}

std::span<const std::string_view> allowed_plugin_commands() { return kAllowed; }

bool is_plugin_command_allowed(std::string_view ipc_name) {
  return std::binary_search(kAllowed.begin(), kAllowed.end(), ipc_name);
}

}  // namespace qv
