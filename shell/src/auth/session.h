// The session: the access token in memory, the refresh token in the credential store,
// and the two commands that restore and end it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "auth/auth_state.h"
#include "auth/backend_reply.h"
#include "lib/app.h"
#include "lib/result.h"

namespace qv {

// What the sidecar needs to call the backend's OCR relay on the user's behalf.
struct RelayCredentials {
  std::string base_url;
  std::string token;
};

// "auth" "NOT_AUTHENTICATED" "세션이 없습니다. 다시 로그인하세요.", not retryable.
AppError not_authenticated_error();

// A copy of the access token, or the not-authenticated error.
Result<std::string> current_access_token(const AuthState& state);
// The backend URL and the access token, or nothing while signed out.
std::optional<RelayCredentials> read_relay_credentials(const AuthState& state);

// The access token goes to memory, the refresh token to the credential store. A store
// failure only costs the session's survival across a restart: it is reported on stderr.
void store_session(AuthState& state, const TokenResponse& tokens);
// Removes the access token and the stored refresh token (a failed delete: stderr line).
void clear_session(AuthState& state);

// The credential-store entry. Errors are the store's text; a missing entry is no error.
Result<std::optional<std::string>, platform::CredentialStoreError> keychain_load_refresh_token(AuthState& state);
Result<void, platform::CredentialStoreError> keychain_store_refresh_token(AuthState& state,
                                                                          const std::string& refresh_token);
Result<void, platform::CredentialStoreError> keychain_delete_refresh_token(AuthState& state);

// `auth_restore_session`: trades the stored refresh token for a new session. True when
// signed in; false when there is nothing to restore or the auth service refused it (the
// entry is then deleted); rejects only with "NETWORK_FAILED", keeping the entry. `then`
// gets the answer once the auth service has replied.
void restore_session(std::shared_ptr<AuthState> state, Then<Result<bool>> then);

// `auth_sign_out`: clears the session, then closes the embedded web app and clears its data.
Result<void> sign_out(App& app, AuthState& state);

// Writes one line to the standard error stream.
void auth_diagnostic(const std::string& line);

}  // namespace qv
