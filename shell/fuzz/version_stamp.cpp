// The base stamps ("required-base-version.txt", "base-version.txt") and the other texts of a
// base download that pass through the UTF-8 helpers: a Content-Range total and checksums.
#include <string>

#include "fuzz_check.h"
#include "lib/utf8.h"
#include "sidecar/base_layout.h"
#include "sidecar/bootstrap/base_download.h"

namespace {

bool starts_or_ends_with_space(std::string_view text) {
  if (text.empty()) return false;
  const qv::Utf8Step first = qv::decode_utf8_at(text, 0);
  if (first.valid && qv::is_unicode_whitespace(first.code_point)) return true;
  std::size_t last = text.size() - 1;
  while (last > 0 && (static_cast<unsigned char>(text[last]) & 0xC0) == 0x80) --last;
  const qv::Utf8Step end = qv::decode_utf8_at(text, last);
  return end.valid && qv::is_unicode_whitespace(end.code_point);
}

void check_stamp(std::string_view bytes) {
  auto stamp = qv::version_stamp_text(bytes);
  FUZZ_CHECK(stamp.ok() == qv::is_valid_utf8(bytes));
  if (!stamp) return;
  // A trimmed stamp: a piece of the file, valid, without white space at either end.
  FUZZ_CHECK(bytes.find(*stamp) != std::string_view::npos && qv::is_valid_utf8(*stamp));
  FUZZ_CHECK(!starts_or_ends_with_space(*stamp));
  auto again = qv::version_stamp_text(*stamp);
  FUZZ_CHECK(again && *again == *stamp);
}

void check_utf8(std::string_view bytes) {
  const std::string lossy = qv::decode_utf8_lossy(bytes);
  FUZZ_CHECK(qv::is_valid_utf8(lossy));
  FUZZ_CHECK(qv::is_valid_utf8(bytes) == (lossy == bytes));
  const std::size_t prefix = qv::valid_utf8_prefix(bytes);
  FUZZ_CHECK(prefix <= bytes.size() && qv::is_valid_utf8(bytes.substr(0, prefix)));
  FUZZ_CHECK(qv::utf16_length(bytes).has_value() == qv::is_valid_utf8(bytes));

  const std::string_view token = qv::first_whitespace_token(lossy);
  FUZZ_CHECK(lossy.find(token) != std::string::npos);
  for (std::size_t i = 0; i < token.size();) {
    const qv::Utf8Step step = qv::decode_utf8_at(token, i);
    FUZZ_CHECK(step.valid && !qv::is_unicode_whitespace(step.code_point));
    i += step.length;
  }
}

void check_content_range(std::string_view bytes) {
  const auto total = qv::parse_content_range_total(bytes);
  if (!total) return;
  // The total is the digits after the last "/", written back the same way.
  const std::string digits = std::to_string(*total);
  FUZZ_CHECK(qv::parse_content_range_total("bytes 0-1/" + digits) == total);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = qv::fuzz::as_text(data, size);
  check_stamp(bytes);
  check_utf8(bytes);
  check_content_range(bytes);
  return 0;
}
