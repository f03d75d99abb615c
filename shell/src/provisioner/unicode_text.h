// Small Unicode helpers over UTF-8 text: white-space trimming and UTF-16 length.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace qv {

// Unicode White_Space (line breaks included). U+FEFF (byte-order mark) is not white space.
bool is_unicode_whitespace(char32_t c);

// `text` without leading and trailing Unicode white space. `text` must be valid UTF-8.
std::string_view trim_unicode_whitespace(std::string_view text);

// Number of UTF-16 code units `text` takes; nullopt when it is not valid UTF-8.
std::optional<std::size_t> utf16_length(std::string_view text);

}  // namespace qv
