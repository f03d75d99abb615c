// URL text the URL library does not do in the URL Standard's form: form-encoded queries
// (both ways) and single path segments. Whole URLs are parsed by lib/url.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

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
