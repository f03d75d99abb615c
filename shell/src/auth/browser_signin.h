// Sign-in through the system browser: authorisation code with a PKCE verifier (S256
// challenge) and a state value, returned on the deep link quorvantix://auth/callback.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/auth_state.h"
#include "lib/url.h"
#include "lib/app.h"
#include "lib/result.h"

namespace qv {

inline constexpr const char* kSignInCompleteEvent = "auth:browser-signin-complete";
inline constexpr const char* kSignInErrorEvent = "auth:browser-signin-error";

// `bytes` random bytes from a secure generator, base64url without padding.
std::string random_urlsafe_string(std::size_t bytes);
// base64url (no padding) of SHA-256 over the verifier's bytes: 43 characters.
std::string pkce_challenge(const std::string& verifier);

// web_auth_url + "/desktop-auth?state=" + state + "&code_challenge=" + challenge.
std::string signin_page_url(const AuthConfig& config, const std::string& state, const std::string& challenge);

// `auth_start_browser_signin`: a new pending attempt (replacing any earlier one), then
// the browser. The attempt stays when the browser cannot be opened.
Result<void> start_browser_signin(App& app, AuthState& state);
// `auth_cancel_browser_signin`: forgets the pending attempt, if any.
void cancel_browser_signin(AuthState& state);

struct SignInCallback {
  std::string code;
  std::string state;
};

// Accepts only scheme "quorvantix", host "auth" and path "/callback" with both "code" and
// "state" in the query (the last value of a repeated key wins).
std::optional<SignInCallback> parse_signin_callback_url(const Url& url);

// The verifier of the pending attempt when its state equals `callback_state`; the attempt
// is consumed then. Otherwise nothing, and the attempt stays.
std::optional<std::string> take_pending_signin(AuthState& state, const std::string& callback_state);

// Exchanges the code for the session and tells the page by event; runs on a worker, which
// it leaves while the exchange is in flight.
void complete_browser_signin(App& app, const std::string& code, const std::string& state);

// The sign-in callbacks among the URLs of a "deep-link://new-url" payload (a JSON array of
// URL strings), in order; none when the payload holds anything that is not an absolute URL.
std::vector<SignInCallback> read_signin_callbacks(std::string_view payload_json);

// The listener of "deep-link://new-url": one task per callback the payload holds.
void on_deep_link_urls(App& app, const std::string& payload_json);

}  // namespace qv
