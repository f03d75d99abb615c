/*
 * Keeps the session in two places: the access token in memory under session_mutex, and the refresh
 * token in the platform's credential store. Storing and clearing change memory first, and a
 * failing store is only logged. Restoring trades the stored refresh token for a new pair, and
 * signing out clears both before the child web view is closed.
 */
#include "auth/session.h"

#include <cstdio>
#include <mutex>
#include <shared_mutex>

#include "auth/embed_dispatch.h"
#include "lib/invoke.h"

namespace qv {
namespace {

// Stands in for a store's own error when there is none, so callers handle both cases alike.
platform::CredentialStoreError no_store() { return {"no credential store is available"}; }

// POST to the auth service's token endpoint; a refused or unreadable reply is an AppError.
void refresh_tokens(const AuthState& state, const std::string& refresh_token, Then<Result<TokenResponse>> then) {
  request_tokens(state.client, state.config.supabase_url + "/auth/v1/token?grant_type=refresh_token",
                 {{"apikey", state.config.supabase_anon_key}}, Json{{"refresh_token", refresh_token}}, std::move(then));
}

}  // namespace

void auth_diagnostic(const std::string& line) {
  // The newline is joined on first so that the line goes out in one write and another thread's
  // output does not slip in before it.
  const std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
}

AppError not_authenticated_error() {
  return AppError{"auth", "NOT_AUTHENTICATED", "세션이 없습니다. 다시 로그인하세요.", false};
}

// Returns a copy made under the lock; a sign-out right afterwards does not alter the token the
// caller holds.
Result<std::string> current_access_token(const AuthState& state) {
  std::shared_lock lock(state.session_mutex);
  if (!state.access_token) return fail(not_authenticated_error());
  return *state.access_token;
}

std::optional<RelayCredentials> read_relay_credentials(const AuthState& state) {
  std::shared_lock lock(state.session_mutex);
  if (!state.access_token) return std::nullopt;
  return RelayCredentials{state.config.backend_url, *state.access_token};
}

// An error means the store could not be read; an empty optional means it holds no token.
// restore_session answers false to both but logs only the first.
Result<std::optional<std::string>, platform::CredentialStoreError> keychain_load_refresh_token(AuthState& state) {
  if (!state.credential_store) return fail(no_store());
  return state.credential_store->read();
}

Result<void, platform::CredentialStoreError> keychain_store_refresh_token(AuthState& state,
                                                                          const std::string& refresh_token) {
  if (!state.credential_store) return fail(no_store());
  return state.credential_store->write(refresh_token);
}

Result<void, platform::CredentialStoreError> keychain_delete_refresh_token(AuthState& state) {
  if (!state.credential_store) return fail(no_store());
  return state.credential_store->remove();
}

void store_session(AuthState& state, const TokenResponse& tokens) {
  {
    // The lock ends with this block, before the store is called, so a slow store does not hold up
    // readers of the token.
    std::unique_lock lock(state.session_mutex);
    state.access_token = tokens.access_token;
  }
  if (auto stored = keychain_store_refresh_token(state, tokens.refresh_token); !stored) {
    auth_diagnostic("keychain store failed (session won't survive restart): " + stored.error().text);
  }
}

// The token in memory is gone even when the store refuses the deletion.
void clear_session(AuthState& state) {
  {
    std::unique_lock lock(state.session_mutex);
    state.access_token.reset();
  }
  if (auto deleted = keychain_delete_refresh_token(state); !deleted) {
    auth_diagnostic("keychain clear failed on sign out: " + deleted.error().text);
  }
}

// Answers true for a new session, false when the user has to sign in, and an error only when the
// network failed.
void restore_session(std::shared_ptr<AuthState> state, Then<Result<bool>> then) {
  auto loaded = keychain_load_refresh_token(*state);
  if (!loaded) {
    auth_diagnostic("keychain load failed (treating as no session): " + loaded.error().text);
    return then(false);
  }
  if (!loaded->has_value()) return then(false);

  // Bound before the call because `state` is moved into the callback in the same argument list.
  // The callback's pointer then keeps the object alive until the reply.
  const AuthState& sender = *state;
  refresh_tokens(sender, **loaded, [state = std::move(state), then = std::move(then)](Result<TokenResponse> tokens) {
    if (tokens) {
      store_session(*state, *tokens);
      return then(true);
    }
    AppError error = std::move(tokens).error();
    // Offline: keep the entry so that the next restore can try the same token again.
    if (error.code == "NETWORK_FAILED") return then(fail(std::move(error)));
    // Any failure other than the network's drops the stored token, so the next restore does not
    // try it again.
    auth_diagnostic("refresh failed (clearing stored session): " + app_error_debug_fmt(error));
    (void)keychain_delete_refresh_token(*state);
    then(false);
  });
}

Result<void> sign_out(App& app, AuthState& state) {
  // Comes first, so the tokens are already cleared if the job for the child web view cannot be
  // posted and this returns an error.
  clear_session(state);
  return dispatch_deferred_embed_job(app, embed_close_and_clear_on_main);
}

}  // namespace qv
