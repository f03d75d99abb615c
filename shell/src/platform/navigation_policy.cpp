/*
 * Cuts the origin out of a URL by plain text search and compares it with the program's own to
 * reach a verdict. Two exact about: addresses pass first, then a matching origin. Only what is
 * left is judged by its scheme, and there nothing opens outside without a user gesture.
 */
#include "platform/navigation_policy.h"

#include <algorithm>
#include <cctype>

namespace qv::platform {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string scheme_of(std::string_view url) {
  const auto colon = url.find(':');
  return colon == std::string_view::npos ? std::string() : lower(url.substr(0, colon));
}

}  // namespace

std::optional<std::string> url_origin(std::string_view url) {
  const auto separator = url.find("://");
  if (separator == std::string_view::npos || separator == 0) return std::nullopt;
  std::string_view scheme = url.substr(0, separator);
  std::string_view authority = url.substr(separator + 3);
  authority = authority.substr(0, authority.find_first_of("/?#\\"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  if (authority.empty()) return std::nullopt;
  return lower(scheme) + "://" + lower(authority);
}

NavigationDecision decide_navigation(std::string_view url, std::string_view app_origin, bool user_gesture) {
  if (url == "about:blank" || url == "about:srcdoc") return NavigationDecision::Allow;
  if (auto origin = url_origin(url); origin && *origin == lower(app_origin)) return NavigationDecision::Allow;
  const std::string scheme = scheme_of(url);
  const bool external = scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
  if (external && user_gesture) return NavigationDecision::OpenExternally;
  return NavigationDecision::Refuse;
}

}  // namespace qv::platform
