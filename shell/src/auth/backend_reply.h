// Replies of the auth service and the backend: the two shared readers that turn a reply
// into a JSON value or an AppError, and the strict readers of the reply records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/http_client.h"
#include "lib/json.h"
#include "lib/result.h"

namespace qv {

// Reply of the token refresh and of the code exchange.
struct TokenResponse {
  std::string access_token;
  std::string refresh_token;
};

// An object with both keys as strings (other keys ignored) or an array of exactly two
// strings, access token first. The error is the reader's text, e.g. "missing field `refresh_token`".
Result<TokenResponse, std::string> read_token_response(const Json& value);

// Error body of `read_backend_reply`.
struct GotrueError {
  std::optional<std::string> msg;
  std::optional<std::string> message;
  std::optional<std::string> error_description;
  std::optional<std::string> error;
};

// Error body of `map_coded_error_reply`.
struct CodedError {
  std::optional<std::string> code;
  std::optional<std::string> message;
};

// Both read straight from the body bytes: an object whose known keys are strings or null
// (null = absent; a known key twice or of another type makes the body unreadable), or an
// array of exactly as many strings-or-nulls as the record has fields. Surrounding white
// space is allowed; anything else is unreadable (nothing).
std::optional<GotrueError> read_gotrue_error(std::string_view body);
std::optional<CodedError> read_coded_error(std::string_view body);

// The parser's message without the library's "[json.exception…]" prefix.
std::string json_reader_text(const std::exception& error);

// Parses a non-empty 2xx body; an empty one is null. A failure is "NETWORK_FAILED"
// "응답 파싱 실패: …".
Result<Json> parse_success_body(const std::string& body);

// A reply whose status line and whole body arrived: 2xx gives its JSON (null when empty),
// 401 the not-authenticated error, any other status "AUTH_FAILED" with the body's message.
Result<Json> read_backend_reply(const HttpResponse& response);

// The send rule: a request that was not sent or answered, or whose body was not read, is
// "NETWORK_FAILED" with the client's error text alone.
AppError network_failure(const HttpError& error);

// Sends `request` on `client` and reads the reply with `read_backend_reply`; `then` gets the
// outcome once the reply is in (on the runtime, not on the caller's thread).
void send_to_backend(const HttpClient& client, HttpRequest request, Then<Result<Json>> then);

// POSTs `body` as JSON to `url` and reads the token pair from the reply; an unreadable pair
// is "AUTH_FAILED" "세션 파싱 실패: …". Used by the refresh and by the code exchange.
void request_tokens(const HttpClient& client, std::string url, HttpHeaders headers, const Json& body,
                    Then<Result<TokenResponse>> then);

// A refused usage or promotion call: 401 is not-authenticated; a body with a code gives
// stage "usage" with that code; otherwise "AUTH_FAILED".
AppError map_coded_error_reply(std::uint16_t status, std::string_view body);

}  // namespace qv
