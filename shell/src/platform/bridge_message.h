// The page bridge's wire form, free of any toolkit. The page sends one JSON object per call,
// {"cmd": name, "args": {...}}; the shell answers with an envelope, {"ok":true,"value":…}
// or {"ok":false,"error":…}, that the page script turns into a resolved or rejected promise.
#pragma once

#include <string>
#include <string_view>

#include "lib/json.h"
#include "lib/result.h"

namespace qv::platform {

struct BridgeMessage {
  std::string command;
  Json args = Json::object();  // always an object; a missing "args" reads as {}
};

// Reads one page message; on a malformed message, the text the page's call is rejected with.
Result<BridgeMessage, std::string> parse_bridge_message(std::string_view json_text);

// The reply envelopes; `json` is the answer's JSON text as the responder received it.
std::string resolve_envelope(std::string_view json);
std::string reject_envelope(std::string_view json);

}  // namespace qv::platform
