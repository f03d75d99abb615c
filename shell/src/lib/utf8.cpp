/*
 * Walks UTF-8 text one sequence at a time, with decode_utf8_at as the one place that judges bytes.
 * The forward scans advance by the length it returns, which is at least 1 even for invalid input,
 * so they cannot get stuck. An invalid step carries code point 0, which is not white space. The
 * index passed in must lie inside the text, since the lead byte is read without a check.
 */
#include "lib/utf8.h"

#include <cstdint>

namespace qv {

Utf8Step decode_utf8_at(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t lead = byte(i);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t need = 0;
  // The allowed range of the second byte; some lead bytes narrow it below, while later bytes use
  // 80 to BF.
  std::uint8_t low = 0x80, high = 0xBF;
  char32_t cp = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2, cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    // ED A0 80 would decode to the surrogate U+D800, so the second byte stops at 9F.
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3, cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // A stray continuation byte, C0, C1 or anything from F5 up starts no sequence and is skipped
    // alone.
    return {0, 1, false};
  }
  std::size_t k = 1;
  for (; k <= need; ++k) {
    if (i + k >= s.size()) return {0, k, false};
    const std::uint8_t b = byte(i + k);
    const std::uint8_t lo = k == 1 ? low : 0x80;
    const std::uint8_t hi = k == 1 ? high : 0xBF;
    // The offending byte is not counted, so it is decoded afresh: E2 82 41 gives length 2, and the
    // "A" survives.
    if (b < lo || b > hi) return {0, k, false};
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, k, true};
}

std::size_t valid_utf8_prefix(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const Utf8Step step = decode_utf8_at(text, i);
    if (!step.valid) return i;
    i += step.length;
  }
  return i;
}

bool is_valid_utf8(std::string_view text) { return valid_utf8_prefix(text) == text.size(); }

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Utf8Step step = decode_utf8_at(bytes, i);
    if (step.valid) {
      out.append(bytes.substr(i, step.length));
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += step.length;
  }
  return out;
}

bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Utf8Step step = decode_utf8_at(text, begin);
    if (!is_unicode_whitespace(step.code_point)) break;
    begin += step.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;  // the code point that ends just before `end`
    while (start > begin && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
    // For 61 E3 80 80, start steps back from 3 to 1, U+3000 is read there and end becomes 1.
    if (!is_unicode_whitespace(decode_utf8_at(text, start).code_point)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string_view first_whitespace_token(std::string_view text) {
  std::size_t i = 0;
  std::size_t start = std::string_view::npos;
  while (i < text.size()) {
    const Utf8Step step = decode_utf8_at(text, i);
    const bool space = step.valid && is_unicode_whitespace(step.code_point);
    if (start == std::string_view::npos) {
      if (!space) start = i;
    } else if (space) {
      return text.substr(start, i - start);
    }
    i += step.length;
  }
  // A token that runs to the end of the text meets no closing white space and is returned here.
  return start == std::string_view::npos ? std::string_view{} : text.substr(start);
}

std::optional<std::size_t> utf16_length(std::string_view text) {
  if (!is_valid_utf8(text)) return std::nullopt;
  std::size_t units = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Step step = decode_utf8_at(text, pos);
    // Code points from U+10000 up take a surrogate pair, so "a" followed by U+1F600 counts 3.
    units += step.code_point >= 0x10000 ? 2 : 1;
    pos += step.length;
  }
  return units;
}

}  // namespace qv
