// Managed account state: configuration, the account HTTP client, the session and the
// pending browser sign-in.
#pragma once

#include <chrono>
#include <cstdint>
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

// How long the account client waits and how much it takes in. The waits are long enough for
// a slow mobile link; past any of them a call ends with the client's text ("NETWORK_FAILED"),
// as a refused connection does, whatever its peer sends or withholds:
// - `connect`: for a connection;
// - `stall`: for the next byte of a transfer under way;
// - `low_speed_time`: for a transfer that moves fewer than `low_speed_bytes` a second;
// - `whole_call`: for the whole call, from the request's start to the reply's last byte.
// A reply body past `max_reply_bytes` (no reply of the auth service or the backend comes
// near it) ends the call with the body's text, and nothing beyond the limit is held.
struct AccountClientLimits {
  std::chrono::milliseconds connect{std::chrono::seconds(15)};
  std::chrono::milliseconds stall{std::chrono::seconds(30)};
  std::chrono::milliseconds whole_call{std::chrono::minutes(5)};
  std::chrono::seconds low_speed_time{std::chrono::seconds(60)};
  long low_speed_bytes = 100;
  std::uint64_t max_reply_bytes = 16 * 1024 * 1024;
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
