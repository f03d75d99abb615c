// Where a request of the child web views goes, as the child views and their web-process
// guard compare it.
#pragma once

#include <glib.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qv::platform::gtk {

struct GUriUnref {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};

// WebKit's network layer (libsoup 3) turns a request's address into a GUri with these flags
// and sends it where that GUri points. Read with stricter flags, an address that WebKit
// sends (a stray "%" in its path or query) would not be read at all.
inline constexpr GUriFlags kSentAddressFlags =
    static_cast<GUriFlags>(G_URI_FLAGS_HAS_PASSWORD | G_URI_FLAGS_ENCODED_PATH | G_URI_FLAGS_ENCODED_QUERY |
                           G_URI_FLAGS_ENCODED_FRAGMENT | G_URI_FLAGS_SCHEME_NORMALIZE | G_URI_FLAGS_PARSE_RELAXED);

// "scheme://host:port" of an http(s) address as WebKit would send it, in lower case with the
// scheme's default port written out; nothing for any other address or one that cannot be read.
inline std::optional<std::string> web_origin(const char* address) {
  if (!address) return std::nullopt;
  std::unique_ptr<GUri, GUriUnref> uri(g_uri_parse(address, kSentAddressFlags, nullptr));
  if (!uri || !g_uri_get_host(uri.get())) return std::nullopt;
  const std::string scheme = std::unique_ptr<gchar, decltype(&g_free)>(g_ascii_strdown(g_uri_get_scheme(uri.get()), -1), &g_free).get();
  int port = g_uri_get_port(uri.get());
  if (scheme == "http") {
    if (port < 0) port = 80;
  } else if (scheme == "https") {
    if (port < 0) port = 443;
  } else {
    return std::nullopt;
  }
  const std::string host =
      std::unique_ptr<gchar, decltype(&g_free)>(g_ascii_strdown(g_uri_get_host(uri.get()), -1), &g_free).get();
  if (host.empty()) return std::nullopt;
  return scheme + "://" + host + ":" + std::to_string(port);
}

// An address whose scheme reads as one that is not sent over the web ("blob:", "data:",
// "about:"…). One whose scheme cannot be read is not.
inline bool is_non_web_address(const char* address) {
  const char* scheme = address ? g_uri_peek_scheme(address) : nullptr;  // lower case
  return scheme && std::string_view(scheme) != "http" && std::string_view(scheme) != "https";
}

enum class AddressKind {
  home,     // the child's home origin
  foreign,  // anywhere else a request may go, and every address that cannot be read
  non_web,  // no web address: left to the navigation policy
};

// Fails closed: only an address read as `home` (a web_origin; empty: none) is home, and only
// one whose scheme reads as a non-web one is harmless.
inline AddressKind address_kind(const char* address, std::string_view home) {
  if (is_non_web_address(address)) return AddressKind::non_web;
  const auto origin = web_origin(address);
  return origin && !home.empty() && *origin == home ? AddressKind::home : AddressKind::foreign;
}

}  // namespace qv::platform::gtk
