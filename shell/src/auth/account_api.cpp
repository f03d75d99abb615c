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
Result<Json> call_backend(const AuthState& state, Bearer bearer, std::string method, const std::string& path,
                          std::optional<Json> body = std::nullopt) {
  HttpRequest request;
  if (bearer == Bearer::Required) {
    auto token = current_access_token(state);
    if (!token) return fail(std::move(token).error());
    request.headers.emplace_back("Authorization", "Bearer " + *token);
  }
  request.method = std::move(method);
  request.url = state.config.backend_url + path;
  if (body) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = to_json_text(*body);
  }
  return send_to_backend(state.client, request);
}

}  // namespace

Result<Json> fetch_me_state(const AuthState& state) { return call_backend(state, Bearer::Required, "GET", "/me/state"); }

Result<Json> fetch_public_plans(const AuthState& state) { return call_backend(state, Bearer::None, "GET", "/plans"); }

Result<Json> update_display_name(const AuthState& state, const std::string& display_name) {
  return call_backend(state, Bearer::Required, "PATCH", "/me", Json{{"displayName", display_name}});
}

Result<Json> list_members(const AuthState& state) { return call_backend(state, Bearer::Required, "GET", "/members"); }

Result<Json> create_invitation(const AuthState& state, const std::string& email) {
  return call_backend(state, Bearer::Required, "POST", "/invitations", Json{{"email", email}});
}

Result<Json> cancel_invitation(const AuthState& state, const std::string& invitation_id) {
  return call_backend(state, Bearer::Required, "DELETE", "/invitations/" + percent_encode_path_segment(invitation_id));
}

}  // namespace qv
