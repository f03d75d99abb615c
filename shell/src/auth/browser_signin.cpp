/*
 * Signs the user in through the system browser with PKCE. `start_browser_signin` stores a random
 * verifier and state in `AuthState` and opens a page that is given only the state and the
 * verifier's hash. The callback comes back as a deep link: `on_deep_link_urls` parses it and
 * spawns `complete_browser_signin`, which takes the pending entry if the state matches, exchanges
 * code and verifier for tokens, stores the session and emits an event. A single pending entry is
 * shared, guarded by `pending_mutex`.
 */
#include "auth/browser_signin.h"

#include "auth/url_text.h"

#include <sodium.h>

#include <mutex>
#include <vector>

#include "auth/backend_reply.h"
#include "auth/session.h"
#include "lib/invoke.h"

namespace qv {
namespace {

void ensure_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    // `sodium_init` returns 1 when the library is already initialised, so only a negative result
    // is a failure.
    if (sodium_init() < 0) fatal_exit("libsodium could not be initialised");
  });
}

std::string base64url(const unsigned char* bytes, std::size_t size) {
  constexpr int kVariant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  // The length includes the terminating NUL: 32 bytes need 44, leaving 43 characters once it is
  // cut off.
  std::string text(sodium_base64_encoded_len(size, kVariant), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes, size, kVariant);
  text.resize(text.size() - 1);  // the encoder's terminating NUL
  return text;
}

void exchange_code(const AuthState& state, const std::string& code, const std::string& verifier,
                   Then<Result<TokenResponse>> then) {
  request_tokens(state.client, state.config.backend_url + "/auth/desktop/token", {},
                 Json{{"code", code}, {"code_verifier", verifier}}, std::move(then));
}

}  // namespace

std::string random_urlsafe_string(std::size_t bytes) {
  ensure_sodium();
  std::vector<unsigned char> random(bytes);
  randombytes_buf(random.data(), random.size());
  std::string text = base64url(random.data(), random.size());
  // Freeing the vector would leave the random bytes in memory, so they are wiped first.
  sodium_memzero(random.data(), random.size());
  return text;
}

// Hashes the verifier's text, not the bytes it encodes, as the S256 method of PKCE requires; the
// exchange sends that same text.
std::string pkce_challenge(const std::string& verifier) {
  ensure_sodium();
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size());
  return base64url(digest, sizeof digest);
}

std::string signin_page_url(const AuthConfig& config, const std::string& state, const std::string& challenge) {
  // State and challenge are unpadded base64url, whose characters need no escaping in a query.
  return config.web_auth_url + "/desktop-auth?state=" + state + "&code_challenge=" + challenge;
}

Result<void> start_browser_signin(App& app, AuthState& state) {
  std::string verifier = random_urlsafe_string(32);
  const std::string challenge = pkce_challenge(verifier);
  std::string signin_state = random_urlsafe_string(16);
  // Built before `signin_state` is moved into the pending entry below.
  const std::string url = signin_page_url(state.config, signin_state, challenge);
  {
    // Stored before the browser opens, so that a quick callback finds it; the lock is released
    // before the platform call. A new sign-in replaces the pending one, and a callback carrying
    // the earlier state then no longer matches.
    std::unique_lock lock(state.pending_mutex);
    state.pending_signin = PendingSignIn{std::move(verifier), std::move(signin_state)};
  }
  if (auto error = app.platform().open_url(url)) {
    return fail(app_error_auth_failed("브라우저 열기 실패: " + *error));
  }
  return {};
}

void cancel_browser_signin(AuthState& state) {
  std::unique_lock lock(state.pending_mutex);
  state.pending_signin.reset();
}

std::optional<SignInCallback> parse_signin_callback_url(const Url& url) {
  if (url.scheme() != "quorvantix" || url.host() != "auth" || url.path() != "/callback") return std::nullopt;
  std::optional<std::string> code;
  std::optional<std::string> state;
  for (auto& [name, value] : parse_form_urlencoded(url.query().value_or(""))) {
    // If a name is repeated, the last value wins: code=a&code=b gives "b".
    if (name == "code") code = std::move(value);
    if (name == "state") state = std::move(value);
  }
  if (!code || !state) return std::nullopt;
  return SignInCallback{std::move(*code), std::move(*state)};
}

// Match and removal happen under one lock, so a verifier is handed out at most once, even if the
// same callback arrives twice. A wrong state leaves the pending entry in place for the right
// callback.
std::optional<std::string> take_pending_signin(AuthState& state, const std::string& callback_state) {
  std::unique_lock lock(state.pending_mutex);
  if (!state.pending_signin || state.pending_signin->state != callback_state) return std::nullopt;
  std::string verifier = std::move(state.pending_signin->code_verifier);
  state.pending_signin.reset();
  return verifier;
}

void complete_browser_signin(App& app, const std::string& code, const std::string& callback_state) {
  auto state = app.state<AuthState>();
  if (!state) return;
  auto verifier = take_pending_signin(*state, callback_state);
  if (!verifier) {
    auth_diagnostic("browser signin callback ignored: state mismatch or no pending signin");
    return;
  }
  // `app` is captured by reference and must outlive the exchange.
  exchange_code(*state, code, *verifier, [&app, state](Result<TokenResponse> tokens) {
    if (!tokens) {
      auth_diagnostic("browser signin exchange failed: " + app_error_debug_fmt(tokens.error()));
      app.emit(kSignInErrorEvent, app_error_event_payload(tokens.error()));
      return;
    }
    // Runs before the event is emitted, so that a listener acting on completion comes after the
    // session is stored.
    store_session(*state, *tokens);
    app.emit(kSignInCompleteEvent, "null");
  });
}

// One element that is not a string or not a URL discards the whole payload, while valid URLs that
// are not sign-in callbacks are merely skipped. That is why all URLs are parsed before any is
// matched.
std::vector<SignInCallback> read_signin_callbacks(std::string_view payload_json) {
  const Json payload = parse_json(payload_json);
  if (!payload.is_array()) return {};
  std::vector<Url> urls;
  for (const Json& element : payload) {
    if (!element.is_string()) return {};
    auto url = Url::parse(element.get_ref<const std::string&>());
    if (!url) return {};
    urls.push_back(std::move(url).value());
  }
  std::vector<SignInCallback> callbacks;
  for (const Url& url : urls) {
    if (auto callback = parse_signin_callback_url(url)) callbacks.push_back(std::move(*callback));
  }
  return callbacks;
}

void on_deep_link_urls(App& app, const std::string& payload_json) {
  for (SignInCallback& callback : read_signin_callbacks(payload_json)) {
    // Each task owns its callback's strings, since the vector is gone once the loop ends.
    app.runtime().spawn([&app, callback = std::move(callback)] {
      complete_browser_signin(app, callback.code, callback.state);
    });
  }
}

}  // namespace qv
