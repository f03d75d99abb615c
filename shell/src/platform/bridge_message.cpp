/*
 * Makes the per-run secret, checks and strips it from the front of a page message, parses the JSON
 * left behind it, and wraps answers as reply text. An incoming message has to pass
 * strip_bridge_secret before parse_bridge_message sees it. The functions share no state beyond the
 * one-time libsodium setup.
 */
#include "platform/bridge_message.h"

#include <sodium.h>

#include <array>
#include <mutex>

#include "lib/managed_state.h"

namespace qv::platform {

std::string new_bridge_secret() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) fatal_exit("libsodium could not be initialised");
  });
  std::array<unsigned char, kBridgeSecretLength / 2> random{};
  randombytes_buf(random.data(), random.size());
  // sodium_bin2hex also writes a terminating zero, so 32 bytes need 65 characters; the resize
  // below drops the last one.
  std::string secret(kBridgeSecretLength + 1, '\0');
  sodium_bin2hex(secret.data(), secret.size(), random.data(), random.size());
  secret.resize(kBridgeSecretLength);
  sodium_memzero(random.data(), random.size());
  return secret;
}

std::optional<std::string_view> strip_bridge_secret(std::string_view message, std::string_view secret) {
  // The size check keeps the comparison, which reads secret.size() bytes, inside `message`. An
  // empty secret would otherwise match every message.
  if (secret.empty() || message.size() < secret.size()) return std::nullopt;
  if (sodium_memcmp(message.data(), secret.data(), secret.size()) != 0) return std::nullopt;
  return message.substr(secret.size());
}

Result<BridgeMessage, std::string> parse_bridge_message(std::string_view json_text) {
  // Checked before parsing: deep nesting must never reach the recursive parts of the JSON
  // library, whoever sent it.
  if (json_nesting_exceeds(json_text)) {
    return fail("invalid IPC message: nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  }
  Json message = Json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded()) return fail(std::string("invalid IPC message: not JSON"));
  if (!message.is_object()) return fail(std::string("invalid IPC message: expected an object"));
  auto cmd = message.find("cmd");
  if (cmd == message.end()) return fail(std::string("invalid IPC message: missing `cmd`"));
  if (!cmd->is_string()) return fail(std::string("invalid IPC message: `cmd` must be a string"));
  BridgeMessage parsed;
  parsed.command = cmd->get<std::string>();
  // A missing `args` keeps the default {}, while an explicit null is not an object and is
  // rejected.
  if (auto args = message.find("args"); args != message.end()) {
    if (!args->is_object()) {
      return fail("invalid IPC message: `args` of command `" + parsed.command + "` must be an object");
    }
    parsed.args = std::move(*args);
  }
  return parsed;
}

// `json` is pasted in unparsed, so it must already be one complete JSON value.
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
