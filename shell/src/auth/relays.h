// Relays of the document workspace: usage metering and promotion to the backend, and
// documents to the local sidecar. Bodies pass through as JSON values (re-encoded with
// members in key order); only failures are turned into AppErrors.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "auth/auth_state.h"
#include "auth/session.h"
#include "lib/json.h"
#include "lib/result.h"
#include "sidecar/sidecar_health.h"
#include "sidecar/sidecar_state.h"

namespace qv {

// Each relay starts its request and returns; `then` gets the outcome once the reply is in.

// POST backend + "/usage/" + action ("reserve", "confirm", "release"); 2xx is success.
void relay_usage_action(const AuthState& state, std::string_view action, const Json& body, Then<Result<Json>> then);
// POST backend + "/processing-results"; 2xx and 409 (promoted before) are success.
void relay_promote_processing_result(const AuthState& state, const Json& body, Then<Result<Json>> then);

// {"pdf_path"} alone, or with "relay_base_url" and "relay_token" together.
Json build_process_request_body(const std::string& pdf_path, const std::optional<RelayCredentials>& credentials);
// Reads the relay credentials, waits up to 35 s for the sidecar (longer while it is being
// launched), posts "/process" and gives the sidecar's JSON reply unchanged. Errors are
// "SIDECAR_HEALTH_FAILED"; one that left the request unanswered goes through `unanswered` first.
void relay_process_document(SidecarState& sidecar, const AuthState& auth, const std::string& pdf_path,
                            Then<Result<Json>> then, SidecarUnanswered unanswered = {});

}  // namespace qv
