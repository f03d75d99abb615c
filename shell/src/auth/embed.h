// The web app inside the main window: the child web view "web-content", entered through a
// one-time handoff code and kept on the web app's origin.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "auth/auth_state.h"
#include "lib/app.h"
#include "lib/json.h"
#include "lib/result.h"
#include "lib/url.h"

namespace qv {

inline constexpr std::string_view kEmbedLabel = "web-content";
inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kEmbedDefaultPath = "/content/new";

// Placement of the child web view in logical pixels of the main window's client area.
struct EmbedRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// An object with "x", "y", "width", "height" (numbers; other keys ignored) or an array of
// exactly four numbers. The error is the reader's text, e.g. "missing field `width`".
Result<EmbedRect, std::string> read_embed_rect(const Json& value);

// Reply of POST /auth/web/authorize.
struct WebHandoffResponse {
  std::string handoff_code;
};
// An object whose "handoffCode" is a string, or an array of exactly one string.
Result<WebHandoffResponse, std::string> read_web_handoff_response(const Json& value);

// A path inside the web app: starts with "/", and is "/" or does not start with "//" or "/\".
// Otherwise "유효하지 않은 내부 경로: " + the path.
Result<void> check_internal_path(std::string_view path);

// The script that moves the loaded web app to `path`: through its __qvEmbedNavigate when it
// offers one (no reload), otherwise by loading the path.
Result<std::string> build_embed_navigate_script(std::string_view path);

// web_app_url without trailing "/" + "/handoff" with code, next and display=embed.
Result<std::string> build_handoff_url(std::string_view web_app_url, std::string_view handoff_code,
                                      std::string_view path);

// True for exactly "about:blank" and for http(s) URLs of the web app's origin.
bool is_embed_internal_url(std::string_view url, const Url& web_app_url);

// The child's navigation policy: internal URLs proceed; documents the web app's page makes
// itself (a "blob:" of its origin, "about:srcdoc") load in frames only; another site's
// http(s) address goes to the system browser when the user's click started it (one that
// cannot be read opens nothing) and otherwise loads in a frame only (the page itself never
// leaves); everything else is refused.
platform::ChildNavigationVerdict embed_on_navigation(App& app, const Url& web_app_url,
                                                     const platform::ChildNavigation& navigation);

struct EmbedCreate {
  Url handoff_url;
  Url web_app_url;
};

struct EmbedShowParams {
  std::optional<std::string> navigate_script;  // an existing child moves in place
  std::optional<EmbedCreate> create;           // no child yet: load the handoff first
  EmbedRect rect;
};

// Main-thread jobs on the child web view.
Result<void> embed_show_on_main(App& app, const EmbedShowParams& params);
Result<void> embed_set_bounds_on_main(App& app, const EmbedRect& rect);
Result<void> embed_hide_on_main(App& app);

// Command bodies. `content_embed_show` may first ask the backend for a handoff code; `then`
// gets its answer once the child web view has been shown.
void content_embed_show(App& app, const AuthState& state, const std::optional<std::string>& path, const EmbedRect& rect,
                        Then<Result<void>> then);
Result<void> content_embed_set_bounds(App& app, const EmbedRect& rect);
Result<void> content_embed_hide(App& app);

}  // namespace qv
