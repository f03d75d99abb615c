// The application context: what the build fixes for the shell (package information,
// the one window, security, plugin settings and the plugin commands the page may call).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct PackageInfo {
  std::string_view name = "Quorvantix";
  std::string_view version = "0.1.1";
  std::string_view authors = "Quorvantix";
  std::string_view description = "Quorvantix desktop shell";
  std::string_view package_name = "quorvantix-app";
};

struct WindowConfig {
  std::string_view label = "main";
  std::string_view url = "index.html";
  std::string_view title = "Quorvantix";
  int width = 1280;
  int height = 832;
  int min_width = 1200;
  int min_height = 720;
  bool resizable = true;
  bool decorations = true;
  bool file_drop_enabled = true;
  bool zoom_hotkeys_enabled = false;
};

struct AppContext {
  PackageInfo package;
  std::string_view product_name = "Quorvantix";
  std::string_view version = "0.1.1";
  std::string_view identifier = "com.quorvantix.app";
  WindowConfig main_window;
  std::string_view asset_scope = "$HOME/**/*.pdf";
  std::vector<std::string_view> deep_link_schemes = {"quorvantix"};
  std::string updater_endpoint;
  std::string updater_public_key;  // base64 of a two-line minisign public key file
  bool use_dev_server = false;
  std::string dev_url;
  std::vector<std::string_view> icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                         "icons/icon.icns", "icons/icon.ico"};
};

// Builds the context from the build settings. Run once, on the context thread.
AppContext generate_context();

// The 100 plugin commands the page in window "main" may call, as "plugin:NAME|COMMAND".
std::span<const std::string_view> allowed_plugin_commands();
bool is_plugin_command_allowed(std::string_view ipc_name);

}  // namespace qv
