// URL text: absolute URLs split into their parts by the web's URL rules (as far as the
// sign-in callback needs), form-encoded queries, and path segments.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

struct ParsedUrl {
  std::string scheme;                // lower case
  std::optional<std::string> host;   // present when the URL has an authority ("//…")
  std::string path;                  // dot segments resolved for hierarchical paths
  std::optional<std::string> query;  // without "?"
};

// Nothing when `text` is not a valid absolute URL (no scheme, a bad host or port…).
std::optional<ParsedUrl> parse_absolute_url(std::string_view text);

// application/x-www-form-urlencoded pairs: "+" is a space, %XX decoded, in order.
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view query);

// The application/x-www-form-urlencoded serializer of the URL Standard for one name or
// value: A–Z, a–z, 0–9, "*", "-", "." and "_" stay, a space becomes "+", every other byte %XX.
std::string form_urlencode(std::string_view text);

// Percent-encodes everything but A–Z, a–z, 0–9, "-", ".", "_" and "~", so that the text
// stays one path segment; a segment of only "." or ".." has its dots encoded as well, so
// that it cannot act as a dot segment.
std::string percent_encode_path_segment(std::string_view text);

}  // namespace qv
