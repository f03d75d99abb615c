// Which navigations the main web view may make. It shows only the program's own content:
// everything else is refused, and a link the user clicks to a web or mail address opens in
// the system's handler instead.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv::platform {

// "scheme://host[:port]" in lower case; nothing for a URL without an authority.
std::optional<std::string> url_origin(std::string_view url);

enum class NavigationDecision { Allow, OpenExternally, Refuse };

// `app_origin` is the origin of the program's content ("qv-app://localhost", or the
// development server's origin in a development build).
NavigationDecision decide_navigation(std::string_view url, std::string_view app_origin, bool user_gesture);

}  // namespace qv::platform
