// The origin of a web address as the child web views and their web-process guard compare it.
#pragma once

#include <glib.h>

#include <memory>
#include <optional>
#include <string>

namespace qv::platform::gtk {

struct GUriUnref {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};

// "scheme://host:port" for an http(s) address, in lower case with the scheme's default port
// written out; nothing for any other address.
inline std::optional<std::string> web_origin(const char* address) {
  if (!address) return std::nullopt;
  std::unique_ptr<GUri, GUriUnref> uri(g_uri_parse(address, G_URI_FLAGS_NONE, nullptr));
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

}  // namespace qv::platform::gtk
