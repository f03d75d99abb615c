#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/plugin_registry.h"
#include "support/fake_platform.h"

using qv::InvokeCall;
using qv::Json;
using qv::platform::PluginRegistry;
using qv::platform::route_page_call;
using qv::testing::RecordingResponder;

namespace {

struct Routed {
  std::vector<std::string> own_commands;
  std::vector<std::string> plugin_commands;
};

std::shared_ptr<RecordingResponder> route(const std::string& command, const PluginRegistry& plugins, Routed& routed) {
  auto responder = std::make_shared<RecordingResponder>();
  route_page_call(InvokeCall{command, Json::object(), responder}, plugins,
                  [&](InvokeCall call) { routed.own_commands.push_back(call.command); });
  return responder;
}

PluginRegistry registry_with_dialog_open(Routed& routed) {
  PluginRegistry plugins;
  plugins.add("plugin:dialog|open", [&routed](InvokeCall call) {
    routed.plugin_commands.push_back(call.command);
    call.responder->resolve("\"/home/u/a.pdf\"");
  });
  return plugins;
}

TEST(PluginRouting, OwnCommandsGoToTheDispatcher) {
  Routed routed;
  auto plugins = registry_with_dialog_open(routed);
  auto responder = route("write_text_file", plugins, routed);
  EXPECT_EQ(routed.own_commands, std::vector<std::string>{"write_text_file"});
  EXPECT_EQ(responder->answers(), 0);  // answered by the dispatcher, not here
}

TEST(PluginRouting, AllowedRegisteredCommandReachesItsHandler) {
  Routed routed;
  auto plugins = registry_with_dialog_open(routed);
  auto responder = route("plugin:dialog|open", plugins, routed);
  EXPECT_EQ(routed.plugin_commands, std::vector<std::string>{"plugin:dialog|open"});
  EXPECT_TRUE(responder->resolved());
  EXPECT_EQ(responder->json(), "\"/home/u/a.pdf\"");
}

TEST(PluginRouting, RefusedOrMissingPluginCommandsNeverRun) {
  struct Case {
    std::string command;
    std::string rejection;
  } cases[] = {
      {"plugin:process|exit", "\"plugin:process|exit not allowed\""},
      {"plugin:opener|open_url", "\"plugin:opener|open_url not allowed\""},
      {"plugin:deep-link|get_current", "\"plugin:deep-link|get_current not allowed\""},
      {"plugin:dialog|OPEN", "\"plugin:dialog|OPEN not allowed\""},
      {"plugin:dialog|open ", "\"plugin:dialog|open  not allowed\""},
      {"plugin:", "\"plugin: not allowed\""},
      // Granted, but this platform registered nothing for it.
      {"plugin:window|title", "\"plugin:window|title is not supported on this platform\""},
      {"plugin:dialog|save", "\"plugin:dialog|save is not supported on this platform\""},
  };
  for (const auto& c : cases) {
    Routed routed;
    auto plugins = registry_with_dialog_open(routed);
    auto responder = route(c.command, plugins, routed);
    EXPECT_TRUE(routed.own_commands.empty()) << c.command;
    EXPECT_TRUE(routed.plugin_commands.empty()) << c.command;
    ASSERT_EQ(responder->answers(), 1) << c.command;
    EXPECT_FALSE(responder->resolved()) << c.command;
    EXPECT_EQ(responder->json(), c.rejection) << c.command;
  }
}

TEST(PluginRouting, ALaterRegistrationReplacesTheFirst) {
  PluginRegistry plugins;
  std::string used;
  plugins.add("plugin:app|version", [&](InvokeCall call) { used = "first"; call.responder->resolve("1"); });
  plugins.add("plugin:app|version", [&](InvokeCall call) { used = "second"; call.responder->resolve("2"); });
  Routed routed;
  auto responder = route("plugin:app|version", plugins, routed);
  EXPECT_EQ(used, "second");
  EXPECT_EQ(responder->json(), "2");
}

}  // namespace
