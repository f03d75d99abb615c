#include "platform/bridge_message.h"

#include <gtest/gtest.h>

using qv::Json;
using qv::platform::parse_bridge_message;

TEST(BridgeMessage, ReadsCommandAndArguments) {
  auto message = parse_bridge_message(R"({"cmd":"write_text_file","args":{"path":"/tmp/a","contents":"x"}})");
  ASSERT_TRUE(message);
  EXPECT_EQ(message->command, "write_text_file");
  EXPECT_EQ(message->args, (Json{{"path", "/tmp/a"}, {"contents", "x"}}));

  auto without_args = parse_bridge_message(R"({"cmd":"plans_list"})");
  ASSERT_TRUE(without_args);
  EXPECT_EQ(without_args->args, Json::object());
}

TEST(BridgeMessage, MalformedMessagesAreRefusedWithAClearText) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "invalid IPC message: not JSON"},
      {"{\"cmd\":", "invalid IPC message: not JSON"},
      {"\"plans_list\"", "invalid IPC message: expected an object"},
      {"[\"plans_list\"]", "invalid IPC message: expected an object"},
      {"42", "invalid IPC message: expected an object"},
      {"null", "invalid IPC message: expected an object"},
      {"{}", "invalid IPC message: missing `cmd`"},
      {R"({"command":"plans_list"})", "invalid IPC message: missing `cmd`"},
      {R"({"cmd":5})", "invalid IPC message: `cmd` must be a string"},
      {R"({"cmd":null})", "invalid IPC message: `cmd` must be a string"},
      {R"({"cmd":"x","args":[1,2]})", "invalid IPC message: `args` of command `x` must be an object"},
      {R"({"cmd":"x","args":null})", "invalid IPC message: `args` of command `x` must be an object"},
      {R"({"cmd":"x","args":"{}"})", "invalid IPC message: `args` of command `x` must be an object"},
      {"{\"cmd\":\"\xff\"}", "invalid IPC message: not JSON"},  // invalid UTF-8
  };
  for (const auto& c : cases) {
    auto message = parse_bridge_message(c.text);
    ASSERT_FALSE(message) << c.text;
    EXPECT_EQ(message.error(), c.error) << c.text;
  }
}

TEST(BridgeMessage, EnvelopesWrapTheAnswerText) {
  EXPECT_EQ(qv::platform::resolve_envelope("null"), R"({"ok":true,"value":null})");
  EXPECT_EQ(qv::platform::reject_envelope(R"("Command x not found")"), R"({"ok":false,"error":"Command x not found"})");
  const Json envelope = Json::parse(qv::platform::resolve_envelope(R"({"a":[1,"</script>"]})"));
  EXPECT_EQ(envelope["value"]["a"][1], "</script>");
}
