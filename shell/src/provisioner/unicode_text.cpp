/*
 * Trims Unicode white space and counts UTF-16 units by walking UTF-8 text one code point at a
 * time. The trim decodes forward from the front, then steps backward from the end, and returns a
 * view into the caller's bytes, so that buffer must outlive the result. The decoding helpers check
 * neither bounds nor validity: utf16_length validates first, while the trim leaves that to its
 * caller.
 */
#include "provisioner/unicode_text.h"

#include "lib/env_file.h"

namespace qv {
namespace {

// Decodes the code point starting at `text[pos]` (valid UTF-8 assumed); returns its length.
std::size_t decode_at(std::string_view text, std::size_t pos, char32_t& out) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  // The lead byte alone fixes the length: E3 80 80 has lead 0xE3, below 0xF0, so three bytes, and
  // 3 << 12 gives U+3000.
  std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  char32_t value = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
  for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
  out = value;
  return length;
}

// Start of the code point that ends just before `end`.
std::size_t start_before(std::string_view text, std::size_t end) {
  // `end` must be above 0, or the subtraction wraps around.
  std::size_t pos = end - 1;
  while (pos > 0 && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) --pos;
  return pos;
}

}  // namespace

bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t c = 0;
    const std::size_t length = decode_at(text, begin, c);
    if (!is_unicode_whitespace(c)) break;
    begin += length;
  }
  std::size_t end = text.size();
  // Stopping at `begin` keeps `end` above 0 for start_before and turns all-white text into an
  // empty view.
  while (end > begin) {
    const std::size_t start = start_before(text, end);
    char32_t c = 0;
    decode_at(text, start, c);
    if (!is_unicode_whitespace(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::optional<std::size_t> utf16_length(std::string_view text) {
  if (!is_valid_utf8(text)) return std::nullopt;
  std::size_t units = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = 0;
    pos += decode_at(text, pos, c);
    // Code points from U+10000 up take a surrogate pair.
    units += c >= 0x10000 ? 2 : 1;
  }
  return units;
}

}  // namespace qv
