// The ".env" reader, on the bytes of a file as start-up reads them.
#include <string>

#include "fuzz_check.h"
#include "lib/env_file.h"
#include "lib/utf8.h"

namespace {

bool is_key(std::string_view key) {
  if (key.empty()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const char c = key[i];
    const bool letter = c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '.'))) return false;
  }
  return true;
}

// References to HOME and SET resolve from the "process"; every other name is unset there.
std::optional<std::string> lookup(const std::string& name) {
  if (name == "HOME") return std::string("/home/user");
  if (name == "SET") return std::string("값");
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = qv::fuzz::as_text(data, size);
  const std::string_view text = qv::readable_lines(bytes);
  // Whole lines of the file, all of them readable.
  FUZZ_CHECK(bytes.starts_with(text) && qv::is_valid_utf8(text));
  FUZZ_CHECK(text.size() == bytes.size() || text.empty() || text.back() == '\n');

  const qv::EnvParse parsed = qv::parse_env_text(text, lookup);
  // Lines end at LF, CR LF or a lone CR.
  std::size_t lines = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) ++lines;
  }
  if (parsed.malformed_line) FUZZ_CHECK(*parsed.malformed_line >= 1 && *parsed.malformed_line <= lines);
  FUZZ_CHECK(parsed.variables.size() <= lines);
  for (const auto& [key, value] : parsed.variables) {
    FUZZ_CHECK(is_key(key) && value.find('\0') == std::string::npos);
    // Readable text gives readable values.
    FUZZ_CHECK(qv::is_valid_utf8(value));
  }
  return 0;
}
