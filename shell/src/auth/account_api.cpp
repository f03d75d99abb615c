/*
 * Maps account operations onto HTTP requests to the backend. The public functions differ only in
 * method, path, optional JSON body and whether a session is needed; `call_backend` turns those
 * into one request and hands it to `send_to_backend`, which reads the reply. Nothing here changes
 * `AuthState`, so a 401 reply reaches the caller as an error and leaves the stored token as it
 * was.
 */
#include "auth/account_api.h"

#include <optional>

#include "auth/backend_reply.h"
#include "auth/session.h"
#include "auth/url_text.h"
#include "lib/invoke.h"

namespace qv {
namespace {

enum class Bearer { Required, None };

// One backend call: the token is copied first (no session, no request), the URL is the
// configured base followed directly by `path`.
void call_backend(const AuthState& state, Then<Result<Json>> then, Bearer bearer, std::string method,
                  const std::string& path, std::optional<Json> body = std::nullopt) {
  HttpRequest request;
  if (bearer == Bearer::Required) {
    auto token = current_access_token(state);
    // `then` is moved only by the send at the end, so it is still usable on this early return.
    if (!token) return then(fail(std::move(token).error()));
    request.headers.emplace_back("Authorization", "Bearer " + *token);
  }
  request.method = std::move(method);
  // Paths begin with a slash, so a configured base that ends in one gives a double slash.
  request.url = state.config.backend_url + path;
  if (body) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = to_json_text(*body);
  }
  send_to_backend(state.client, std::move(request), std::move(then));
}

}  // namespace

void fetch_me_state(const AuthState& state, Then<Result<Json>> then) {
  call_backend(state, std::move(then), Bearer::Required, "GET", "/me/state");
}

void fetch_public_plans(const AuthState& state, Then<Result<Json>> then) {
  call_backend(state, std::move(then), Bearer::None, "GET", "/plans");
}

void update_display_name(const AuthState& state, const std::string& display_name, Then<Result<Json>> then) {
  call_backend(state, std::move(then), Bearer::Required, "PATCH", "/me", Json{{"displayName", display_name}});
}

void list_members(const AuthState& state, Then<Result<Json>> then) {
  call_backend(state, std::move(then), Bearer::Required, "GET", "/members");
}

void create_invitation(const AuthState& state, const std::string& email, Then<Result<Json>> then) {
  call_backend(state, std::move(then), Bearer::Required, "POST", "/invitations", Json{{"email", email}});
}

void cancel_invitation(const AuthState& state, const std::string& invitation_id, Then<Result<Json>> then) {
  // The id becomes part of the path, where a raw "/" or "?" would address a different resource, so
  // it goes through the segment encoder first.
  call_backend(state, std::move(then), Bearer::Required, "DELETE",
               "/invitations/" + percent_encode_path_segment(invitation_id));
}

}  // namespace qv
