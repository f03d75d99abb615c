// A page message as the bridge receives it, then every argument reader the commands use on
// its arguments. A reader's answer must agree with the message it read.
#include <array>
#include <string_view>

#include "app/command_table.h"
#include "auth/embed.h"
#include "commands/commands.h"
#include "fuzz_check.h"
#include "lib/invoke.h"
#include "platform/bridge_message.h"

namespace {

using qv::Json;

constexpr std::array<std::string_view, 9> kArgumentKeys = {"path",         "contents", "body", "pdfPath", "displayName",
                                                           "invitationId", "email",    "rect", "x"};

// A rejection the framework words itself is a JSON string naming the key and the command.
void check_rejection(const qv::Rejection& rejection, std::string_view key, std::string_view command) {
  FUZZ_CHECK(rejection.is_string());
  const auto& text = rejection.get_ref<const std::string&>();
  FUZZ_CHECK(text.find("`" + std::string(key) + "`") != std::string::npos);
  FUZZ_CHECK(text.find("`" + std::string(command) + "`") != std::string::npos);
}

void read_arguments(const qv::platform::BridgeMessage& message) {
  const qv::InvokePayload payload = message.args;
  const qv::CommandArgs args(message.command, payload);
  for (const std::string_view key : kArgumentKeys) {
    const auto member = message.args.find(key);
    const bool present = member != message.args.end();

    auto text = args.string(key);
    FUZZ_CHECK(text.ok() == (present && member->is_string()));
    if (text) FUZZ_CHECK(*text == member->get_ref<const std::string&>());
    if (!text) check_rejection(text.error(), key, message.command);

    auto optional = args.optional_string(key);
    const bool optional_ok = !present || member->is_null() || member->is_string();
    FUZZ_CHECK(optional.ok() == optional_ok);
    if (optional) FUZZ_CHECK(optional->has_value() == (present && member->is_string()));
    if (!optional) check_rejection(optional.error(), key, message.command);

    auto value = args.value(key);
    FUZZ_CHECK(value.ok() == present);
    if (value) FUZZ_CHECK(*value == *member);
  }

  // The embed's "rect": read as the rectangle reader reads the member.
  auto rect = qv::commands::rect_argument(args);
  const auto member = message.args.find("rect");
  if (member == message.args.end()) {
    FUZZ_CHECK(!rect.ok());
  } else {
    auto direct = qv::read_embed_rect(*member);
    FUZZ_CHECK(rect.ok() == direct.ok());
    if (rect.ok()) FUZZ_CHECK(rect->x == direct->x && rect->y == direct->y && rect->width == direct->width &&
                              rect->height == direct->height);
  }
  if (!rect.ok()) check_rejection(rect.error(), "rect", message.command);

  // A bytes payload never yields a value.
  const qv::InvokePayload bytes = qv::RawBytes{1, 2, 3};
  const qv::CommandArgs byte_args(message.command, bytes);
  FUZZ_CHECK(!byte_args.value("body").ok());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = qv::fuzz::as_text(data, size);
  auto message = qv::platform::parse_bridge_message(text);
  if (!message) {
    FUZZ_CHECK(message.error().starts_with("invalid IPC message: "));
    return 0;
  }

  // What the reader accepted is what the text says.
  const Json whole = Json::parse(text);
  FUZZ_CHECK(whole.is_object());
  FUZZ_CHECK(whole.at("cmd").is_string() && whole.at("cmd") == message->command);
  FUZZ_CHECK(message->args.is_object());
  FUZZ_CHECK(message->args == (whole.contains("args") ? whole.at("args") : Json::object()));

  // A command is found only under its exact name.
  if (const qv::CommandEntry* entry = qv::find_command(message->command)) {
    FUZZ_CHECK(entry->name == message->command && (entry->run != nullptr || entry->await_reply != nullptr));
  }

  read_arguments(*message);

  // The answer envelope carries the value unchanged back to the page.
  const std::string answer = qv::to_json_text(message->args);
  const Json envelope = Json::parse(qv::platform::resolve_envelope(answer));
  FUZZ_CHECK(envelope.at("ok") == true && envelope.at("value") == message->args);
  const Json rejected = Json::parse(qv::platform::reject_envelope(qv::to_json_text(Json(message->command))));
  FUZZ_CHECK(rejected.at("ok") == false && rejected.at("error") == message->command);
  return 0;
}
