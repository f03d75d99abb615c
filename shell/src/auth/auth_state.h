// Managed account state: configuration, the account HTTP client, the session and the
// pending browser sign-in.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>

#include "lib/http_client.h"
#include "platform/credential_store.h"

namespace qv {

struct AuthConfig {
  std::string supabase_url;
  std::string supabase_anon_key;
  std::string backend_url;
  std::string web_auth_url;
  std::string web_app_url;
};

// The five variables, each falling back to its build default when unset, empty or not UTF-8.
AuthConfig auth_config_from_env();

// How long the account client waits: for a connection, and for the next byte of a transfer
// under way. Long enough for a slow mobile link; a call still ends when its peer goes
// silent, with the client's sending text ("NETWORK_FAILED") as a refused connection does.
struct AccountClientLimits {
  std::chrono::milliseconds connect{std::chrono::seconds(15)};
  std::chrono::milliseconds stall{std::chrono::seconds(30)};
};

// The client of the auth service and the backend; its transfers run on `io`.
HttpClient make_account_client(std::shared_ptr<HttpIoLoop> io, AccountClientLimits limits = {});

struct PendingSignIn {
  std::string code_verifier;
  std::string state;
};

struct AuthState {
  // Without a credential store every store call fails (a diagnostic line), so the session
  // then lasts only for the run.
  AuthState(AuthConfig config, HttpClient client, std::shared_ptr<platform::CredentialStore> credential_store = nullptr)
      : config(std::move(config)), client(std::move(client)), credential_store(std::move(credential_store)) {}

  const AuthConfig config;
  const HttpClient client;
  // Holds the refresh token; the token itself is never kept in memory here.
  const std::shared_ptr<platform::CredentialStore> credential_store;
  // Held only to copy, set or remove the token: never across a network wait or a store call.
  mutable std::shared_mutex session_mutex;
  std::optional<std::string> access_token;
  mutable std::shared_mutex pending_mutex;
  std::optional<PendingSignIn> pending_signin;
};

}  // namespace qv
