/*
 * Builds the account configuration from environment variables with build defaults, and the HTTP
 * client from its limits.
 */
#include <cstdlib>

#include "auth/auth_state.h"
#include "build_config.h"
#include "lib/utf8.h"

namespace qv {
namespace {

std::string env_or_default(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  // The value is copied into the returned string, so later changes to the environment do not reach
  // it.
  if (!value || !*value || !is_valid_utf8(value)) return fallback;
  return value;
}

}  // namespace

AuthConfig auth_config_from_env() {
  // Initialised by position: the order must match the fields of `AuthConfig`, and since all are
  // strings a swap would still compile.
  return AuthConfig{
      env_or_default("SUPABASE_URL", build::kSupabaseUrl),
      env_or_default("SUPABASE_ANON_KEY", build::kSupabaseAnonKey),
      env_or_default("BACKEND_URL", build::kBackendUrl),
      env_or_default("WEB_AUTH_URL", build::kWebAuthUrl),
      env_or_default("WEB_APP_URL", build::kWebAppUrl),
  };
}

HttpClient make_account_client(std::shared_ptr<HttpIoLoop> io, AccountClientLimits limits) {
  HttpClientConfig config;
  config.connect_timeout = limits.connect;
  config.stall_timeout = limits.stall;
  config.total_timeout = limits.whole_call;
  // The two low-speed settings work as a pair: by default, under 100 bytes a second for 60
  // seconds.
  config.low_speed_time = limits.low_speed_time;
  config.low_speed_bytes = limits.low_speed_bytes;
  config.max_body_bytes = limits.max_reply_bytes;
  return HttpClient(config, std::move(io));
}

}  // namespace qv
