/*
 * Pins the fixed settings of the application: which plugin commands may be called, and the window,
 * identity, link scheme and file scope in the generated context. The values are written out again
 * here, so a deliberate change to the settings must be made in these tests too.
 */
#include <gtest/gtest.h>

#include <map>

#include "lib/context.h"

namespace qv {
namespace {

TEST(Context, AllowsExactlyTheHundredPluginCommands) {
  const auto allowed = allowed_plugin_commands();
  EXPECT_EQ(allowed.size(), 100u);
  std::map<std::string, int> per_plugin;
  for (auto name : allowed) {
    ASSERT_TRUE(name.starts_with("plugin:")) << name;
    const auto bar = name.find('|');
    ASSERT_NE(bar, std::string_view::npos);
    // Takes the plugin name between the 7 characters of "plugin:" and the bar. In
    // "plugin:dialog|open" the bar is at 13, so 6 characters from 7 on give "dialog".
    ++per_plugin[std::string(name.substr(7, bar - 7))];
  }
  // These counts add up to 100. They also catch a command that moved from one plugin to another,
  // which the total alone would miss.
  const std::map<std::string, int> expected = {{"app", 8},    {"dialog", 3},  {"event", 4},     {"image", 5},
                                               {"menu", 22},  {"path", 8},    {"process", 1},   {"resources", 1},
                                               {"tray", 12},  {"updater", 4}, {"webview", 4},   {"window", 28}};
  EXPECT_EQ(per_plugin, expected);
}

TEST(Context, PermissionChecks) {
  // Names must match exactly: another case, a trailing space or a missing "plugin:" prefix is
  // refused. Permission is given per command, so restart is allowed while exit of the same plugin
  // is not.
  const std::pair<const char*, bool> cases[] = {
      {"plugin:dialog|open", true},          {"plugin:dialog|save", true},
      {"plugin:updater|check", true},        {"plugin:process|restart", true},
      {"plugin:process|exit", false},        {"plugin:opener|open_url", false},
      {"plugin:deep-link|get_current", false}, {"plugin:window|close", false},
      {"plugin:window|set_size", false},     {"plugin:webview|create_webview", false},
      {"plugin:dialog|OPEN", false},         {"plugin:dialog|open ", false},
      {"dialog|open", false},                {"", false},
  };
  for (const auto& [name, allowed] : cases) EXPECT_EQ(is_plugin_command_allowed(name), allowed) << name;
}

TEST(Context, FixedWindowAndIdentity) {
  const AppContext context = generate_context();
  EXPECT_EQ(context.identifier, "com.quorvantix.app");
  EXPECT_EQ(context.version, "0.1.1");
  EXPECT_EQ(context.package.name, "Quorvantix");
  EXPECT_EQ(context.main_window.label, "main");
  EXPECT_EQ(context.main_window.title, "Quorvantix");
  EXPECT_EQ(context.main_window.width, 1280);
  EXPECT_EQ(context.main_window.height, 832);
  EXPECT_EQ(context.main_window.min_width, 1200);
  EXPECT_EQ(context.main_window.min_height, 720);
  EXPECT_FALSE(context.main_window.zoom_hotkeys_enabled);
  EXPECT_EQ(context.deep_link_schemes, std::vector<std::string_view>{"quorvantix"});
  // Only names ending in .pdf below the home folder match this pattern; a wider one would fail
  // here.
  EXPECT_EQ(context.asset_scope, "$HOME/**/*.pdf");
}

}  // namespace
}  // namespace qv
