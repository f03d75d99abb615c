/*
 * Checks the text protocol between the page and the shell. An incoming message must begin with a
 * per-run secret; strip_bridge_secret returns the text after it, which has the form that
 * parse_bridge_message splits into a command and its arguments. The envelope functions wrap an
 * answer for the way back, with an `ok` flag that tells a value from an error. Parse failures
 * carry a text, which the tests compare in full.
 */
#include "platform/bridge_message.h"

#include <gtest/gtest.h>

using qv::Json;
using qv::platform::parse_bridge_message;

TEST(BridgeMessage, ReadsCommandAndArguments) {
  auto message = parse_bridge_message(R"({"cmd":"write_text_file","args":{"path":"/tmp/a","contents":"x"}})");
  ASSERT_TRUE(message);
  EXPECT_EQ(message->command, "write_text_file");
  EXPECT_EQ(message->args, (Json{{"path", "/tmp/a"}, {"contents", "x"}}));

  // Absent arguments become an empty object, whereas an explicit null is refused in the next test.
  auto without_args = parse_bridge_message(R"({"cmd":"plans_list"})");
  ASSERT_TRUE(without_args);
  EXPECT_EQ(without_args->args, Json::object());
}

TEST(BridgeMessage, MalformedMessagesAreRefusedWithAClearText) {
  // The cases work from the outside in: valid JSON, then an object, then `cmd`, then `args`. The
  // text about `args` can name the command because `cmd` has been read by then.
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

TEST(BridgeMessage, DeepNestingIsRefusedBeforeParsing) {
  struct Nesting {
    std::string open;
    char close;
  };
  // Arrays and objects are both tried, since each opens a level with different text. A million
  // levels could exhaust the stack of a recursive parser, hence a check that comes before parsing.
  for (const Nesting& nesting : {Nesting{"[", ']'}, Nesting{R"({"a":)", '}'}}) {
    std::string deep;
    for (int i = 0; i < 1'000'000; ++i) deep += nesting.open;
    deep += "0" + std::string(1'000'000, nesting.close);
    auto message = parse_bridge_message(R"({"cmd":"usage_reserve","args":{"body":)" + deep + "}}");
    ASSERT_FALSE(message) << nesting.open;
    EXPECT_EQ(message.error(), "invalid IPC message: nested deeper than 512 levels");
  }
  // Real bodies are far shallower; the bound leaves them alone.
  const std::string shallow = std::string(510, '[') + std::string(510, ']');
  // 510 arrays inside the `args` object inside the message object make 512 levels, exactly the
  // bound, which must still pass.
  auto message = parse_bridge_message(R"({"cmd":"x","args":{"a":)" + shallow + "}}");
  ASSERT_TRUE(message) << message.error();
  EXPECT_EQ(message->args["a"].dump(), shallow);
}

TEST(BridgeSecret, OnlyMessagesThatBeginWithTheSecretAreOpened) {
  const std::string secret = qv::platform::new_bridge_secret();
  ASSERT_EQ(secret.size(), qv::platform::kBridgeSecretLength);
  EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(secret, qv::platform::new_bridge_secret());  // one per run, never a fixed value

  using qv::platform::strip_bridge_secret;
  EXPECT_EQ(strip_bridge_secret(secret + R"({"cmd":"x"})", secret), std::optional<std::string_view>(R"({"cmd":"x"})"));
  // The secret alone leaves an empty text, which is a different result from a refusal.
  EXPECT_EQ(strip_bridge_secret(secret, secret), std::optional<std::string_view>(""));
  std::string wrong_last = secret;
  // Picks a character that differs from the old one in any case: '0' becomes '1', anything else
  // becomes '0'. A comparison that left out the last character would accept this.
  wrong_last.back() = wrong_last.back() == '0' ? '1' : '0';
  // In turn: no secret, a wrong last character, the secret cut short, an empty message, and the
  // secret moved along by one character.
  for (const std::string& message : {std::string(R"({"cmd":"x"})"), wrong_last + R"({"cmd":"x"})",
                                     secret.substr(0, 63), std::string(), "X" + secret + R"({"cmd":"x"})"}) {
    EXPECT_EQ(strip_bridge_secret(message, secret), std::nullopt) << message;
  }
  // Any text begins with the empty string, so a plain prefix test would accept this message.
  EXPECT_EQ(strip_bridge_secret(R"({"cmd":"x"})", ""), std::nullopt);  // no secret opens nothing
}

TEST(BridgeMessage, EnvelopesWrapTheAnswerText) {
  EXPECT_EQ(qv::platform::resolve_envelope("null"), R"({"ok":true,"value":null})");
  // The argument is JSON text already, quotes included, so the envelope inserts it without quoting
  // it again.
  EXPECT_EQ(qv::platform::reject_envelope(R"("Command x not found")"), R"({"ok":false,"error":"Command x not found"})");
  // Parsed back instead of compared as text, so the check holds whether or not the slash is
  // escaped.
  const Json envelope = Json::parse(qv::platform::resolve_envelope(R"({"a":[1,"</script>"]})"));
  EXPECT_EQ(envelope["value"]["a"][1], "</script>");
}
