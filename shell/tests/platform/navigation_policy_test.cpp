/*
 * Checks how a navigation in the main view is decided, along with the helpers for origins and
 * folders. url_origin reduces a URL to the part that identifies its site, and decide_navigation
 * takes a URL, the view's own origin and whether the user caused the navigation, then allows it,
 * opens it externally or refuses it. folder_under appends names to a base folder and gives nothing
 * unless the base is an absolute path.
 */
#include "platform/navigation_policy.h"

#include <gtest/gtest.h>

#include "platform/app_folders.h"

using qv::platform::decide_navigation;
using qv::platform::NavigationDecision;
using qv::platform::url_origin;

TEST(UrlOrigin, IsSchemeHostAndPortInLowerCase) {
  EXPECT_EQ(url_origin("qv-app://localhost/index.html"), "qv-app://localhost");
  EXPECT_EQ(url_origin("HTTP://127.0.0.1:1420/"), "http://127.0.0.1:1420");
  // What stands before "@" is user information, not the host. In the next URL "localhost" is
  // therefore only a user name, and the host is evil.example.
  EXPECT_EQ(url_origin("https://user@evil.example/x"), "https://evil.example");
  EXPECT_EQ(url_origin("qv-app://localhost@evil.example/"), "qv-app://evil.example");
  // A "?" ends the host just as a "/" does.
  EXPECT_EQ(url_origin("qv-app://localhost?x"), "qv-app://localhost");
  // These URLs name no host, so they have no origin that could be compared.
  EXPECT_EQ(url_origin("mailto:someone@example.com"), std::nullopt);
  EXPECT_EQ(url_origin("about:blank"), std::nullopt);
  EXPECT_EQ(url_origin("file:///home/u/a.pdf"), std::nullopt);
}

TEST(NavigationPolicy, TheMainViewStaysOnItsOwnContent) {
  constexpr std::string_view app = "qv-app://localhost";
  // `gesture` decides about outside links: an https address opens externally when the user caused
  // the navigation and is refused when a script did. For file, javascript and data URLs it makes
  // no difference; they are refused even with a gesture.
  struct Case {
    std::string url;
    bool gesture;
    NavigationDecision expected;
  } cases[] = {
      {"qv-app://localhost/index.html", false, NavigationDecision::Allow},
      {"qv-app://localhost/index.html#/settings", true, NavigationDecision::Allow},
      {"about:blank", false, NavigationDecision::Allow},
      {"https://app.quorvantix.com/billing", true, NavigationDecision::OpenExternally},
      {"http://example.com/", true, NavigationDecision::OpenExternally},
      {"mailto:help@example.com", true, NavigationDecision::OpenExternally},
      {"tel:+82212345678", true, NavigationDecision::OpenExternally},
      {"https://app.quorvantix.com/", false, NavigationDecision::Refuse},  // a script, not the user
      {"file:///home/u/dropped.pdf", true, NavigationDecision::Refuse},
      {"qv-asset://localhost/%2Fhome%2Fu%2Fa.pdf", true, NavigationDecision::Refuse},
      {"qv-app://localhost@evil.example/", true, NavigationDecision::Refuse},
      {"javascript:alert(1)", true, NavigationDecision::Refuse},
      {"data:text/html,<p>x</p>", true, NavigationDecision::Refuse},
      {"quorvantix://auth/callback?code=x&state=y", true, NavigationDecision::Refuse},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide_navigation(c.url, app, c.gesture), c.expected) << c.url;
  }
}

TEST(NavigationPolicy, ADevelopmentBuildStaysOnTheDevServer) {
  constexpr std::string_view dev = "http://127.0.0.1:1420";
  EXPECT_EQ(decide_navigation("http://127.0.0.1:1420/src/main.tsx", dev, false), NavigationDecision::Allow);
  // The port is part of the origin, so 1421 is a different site from 1420; without a gesture it is
  // refused, not opened externally.
  EXPECT_EQ(decide_navigation("http://127.0.0.1:1421/", dev, false), NavigationDecision::Refuse);
}

TEST(AppFolders, ARelativeOrMissingXdgFolderCountsAsUnset) {
  using qv::platform::folder_under;
  EXPECT_EQ(folder_under("/home/u/.local/share", {"com.quorvantix.app"}),
            std::filesystem::path("/home/u/.local/share/com.quorvantix.app"));
  EXPECT_EQ(folder_under("/home/u/.local/state", {"com.quorvantix.app", "logs"}),
            std::filesystem::path("/home/u/.local/state/com.quorvantix.app/logs"));
  EXPECT_EQ(folder_under("relative/state", {"com.quorvantix.app"}), std::nullopt);
  EXPECT_EQ(folder_under("", {"com.quorvantix.app"}), std::nullopt);
  // Null is what getenv returns for an unset variable, so its result can be passed in unchecked.
  EXPECT_EQ(folder_under(nullptr, {"com.quorvantix.app"}), std::nullopt);
}
