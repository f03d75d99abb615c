// UTF-8 helpers for the texts the download fetches.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// `bytes` as UTF-8 with every invalid sequence replaced by U+FFFD (maximal subparts).
std::string decode_utf8_lossy(std::string_view bytes);

// The first run of characters between Unicode white space; empty when there is none.
// `text` must be valid UTF-8.
std::string_view first_whitespace_token(std::string_view text);

}  // namespace qv
