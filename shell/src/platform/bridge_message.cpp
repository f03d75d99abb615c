#include "platform/bridge_message.h"

namespace qv::platform {

Result<BridgeMessage, std::string> parse_bridge_message(std::string_view json_text) {
  Json message = Json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded()) return fail(std::string("invalid IPC message: not JSON"));
  if (!message.is_object()) return fail(std::string("invalid IPC message: expected an object"));
  auto cmd = message.find("cmd");
  if (cmd == message.end()) return fail(std::string("invalid IPC message: missing `cmd`"));
  if (!cmd->is_string()) return fail(std::string("invalid IPC message: `cmd` must be a string"));
  BridgeMessage parsed;
  parsed.command = cmd->get<std::string>();
  if (auto args = message.find("args"); args != message.end()) {
    if (!args->is_object()) {
      return fail("invalid IPC message: `args` of command `" + parsed.command + "` must be an object");
    }
    parsed.args = std::move(*args);
  }
  return parsed;
}

std::string resolve_envelope(std::string_view json) {
  std::string envelope;
  envelope.reserve(json.size() + 24);
  envelope.append("{\"ok\":true,\"value\":").append(json).append("}");
  return envelope;
}

std::string reject_envelope(std::string_view json) {
  std::string envelope;
  envelope.reserve(json.size() + 24);
  envelope.append("{\"ok\":false,\"error\":").append(json).append("}");
  return envelope;
}

}  // namespace qv::platform
