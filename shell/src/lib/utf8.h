// UTF-8 and Unicode white space, on one well-formed decoder.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

struct Utf8Step {
  char32_t code_point = 0;
  std::size_t length = 0;  // bytes consumed; for an invalid sequence its maximal valid prefix (at least 1)
  bool valid = false;
};

// Decodes the sequence starting at `text[pos]` (Unicode table 3-7: no overlongs, surrogates
// or values past U+10FFFF).
Utf8Step decode_utf8_at(std::string_view text, std::size_t pos);

bool is_valid_utf8(std::string_view text);
// Length of the longest prefix of `text` that is valid UTF-8.
std::size_t valid_utf8_prefix(std::string_view text);
// `bytes` as UTF-8 with every invalid sequence replaced by U+FFFD (maximal subparts).
std::string decode_utf8_lossy(std::string_view bytes);

bool is_unicode_whitespace(char32_t c);
// `text` (valid UTF-8) without leading and trailing Unicode white space.
std::string_view trim_unicode_whitespace(std::string_view text);
// The first run of characters between Unicode white space; empty when there is none.
std::string_view first_whitespace_token(std::string_view text);
// Number of UTF-16 code units of `text`; nothing when it is not valid UTF-8.
std::optional<std::size_t> utf16_length(std::string_view text);

}  // namespace qv
