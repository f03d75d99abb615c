/*
 * Walks bytes one UTF-8 sequence at a time, either to repair a text or to find its first token.
 * Both functions share one decoder and advance by the length it reports, which is at least 1 even
 * for bad input, so their loops end.
 */
#include "sidecar/bootstrap/utf8_text.h"

#include <cstddef>
#include <cstdint>

#include "provisioner/unicode_text.h"

namespace qv {
namespace {

struct Decoded {
  char32_t code_point = 0;
  std::size_t length = 0;  // bytes consumed; for an invalid sequence, its maximal valid prefix (at least 1)
  bool valid = false;
};

// One step of a well-formed UTF-8 decoder (Unicode table 3-7).
Decoded decode_one(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t lead = byte(i);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t need = 0;
  std::uint8_t low = 0x80, high = 0xBF;
  char32_t cp = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2, cp = lead & 0x0F;
    // Only the first continuation byte has a narrower range: after E0 and F0 it shuts out overlong
    // forms, after ED surrogates, after F4 values above U+10FFFF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3, cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {0, 1, false};
  }
  std::size_t k = 1;
  for (; k <= need; ++k) {
    if (i + k >= s.size()) return {0, k, false};
    const std::uint8_t b = byte(i + k);
    const std::uint8_t lo = k == 1 ? low : 0x80;
    const std::uint8_t hi = k == 1 ? high : 0xBF;
    // The offending byte is not consumed: E2 82 41 reports length 2, and decoding resumes at 41,
    // the letter A.
    if (b < lo || b > hi) return {0, k, false};
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, k, true};
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Decoded d = decode_one(bytes, i);
    if (d.valid) {
      out.append(bytes.substr(i, d.length));
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += d.length;
  }
  return out;
}

// The result is a view into `text`, so it must not outlive the bytes behind it.
std::string_view first_whitespace_token(std::string_view text) {
  std::size_t i = 0;
  std::size_t start = std::string_view::npos;
  while (i < text.size()) {
    const Decoded d = decode_one(text, i);
    const bool space = d.valid && is_unicode_whitespace(d.code_point);
    if (start == std::string_view::npos) {
      if (!space) start = i;
    } else if (space) {
      return text.substr(start, i - start);
    }
    i += d.length;
  }
  return start == std::string_view::npos ? std::string_view{} : text.substr(start);
}

}  // namespace qv
