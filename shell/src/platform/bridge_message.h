// The page bridge's wire form, free of any toolkit. The page sends one text per call: the
// per-run bridge secret followed by a JSON object, {"cmd": name, "args": {...}}; the shell
// answers with an envelope, {"ok":true,"value":…} or {"ok":false,"error":…}, that the page
// script turns into a resolved or rejected promise.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "lib/json.h"
#include "lib/result.h"

namespace qv::platform {

struct BridgeMessage {
  std::string command;
  Json args = Json::object();  // always an object; a missing "args" reads as {}
};

// The message handler is visible in every frame of the main view, but only the bridge script,
// injected into the top frame alone, knows this run's secret: a message that does not begin
// with it did not come from the bridge and is refused unread.
inline constexpr std::size_t kBridgeSecretLength = 64;

// A fresh secret: 32 random bytes as 64 lowercase hexadecimal digits.
std::string new_bridge_secret();

// The JSON text after the secret, or nothing when `message` does not begin with `secret`
// (compared in constant time) or `secret` is empty.
std::optional<std::string_view> strip_bridge_secret(std::string_view message, std::string_view secret);

// Reads one page message (the JSON text after the secret); on a malformed message, the text the page's call is rejected with.
Result<BridgeMessage, std::string> parse_bridge_message(std::string_view json_text);

// The reply envelopes; `json` is the answer's JSON text as the responder received it.
std::string resolve_envelope(std::string_view json);
std::string reject_envelope(std::string_view json);

}  // namespace qv::platform
