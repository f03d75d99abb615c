/*
 * Reads a ".env" file and copies its variables into the process environment where they are unset.
 * load_env_file finds the file, bounds its size, cuts the text at the first line that is not valid
 * UTF-8 and gives the rest to parse_env_text. EnvParser walks the text once with a single
 * position, expands references as it goes, and stops at the first malformed entry while keeping
 * the entries before it. Because setenv is not safe beside getenv on other threads, loading
 * belongs before any thread that reads the environment.
 */
#include "lib/env_file.h"

#include <cstdlib>
#include <fstream>
#include <map>

namespace qv {
namespace {

// Digits and dots are accepted only after the first character, so "A1.b" is a key and "1A" is not.
bool is_key_char(char c, bool first) {
  if (c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  return !first && ((c >= '0' && c <= '9') || c == '.');
}

// Single use: run() consumes the position. The text and the lookup function are held by reference
// and must outlive the parser.
class EnvParser {
 public:
  EnvParser(std::string_view text, const std::function<std::optional<std::string>(const std::string&)>& lookup)
      : text_(text), lookup_(lookup) {}

  EnvParse run() {
    EnvParse result;
    while (pos_ < text_.size()) {
      // Kept before reading, because a quoted value may span lines and move line_ on; the error
      // then names the line where the entry began.
      const std::size_t line_number = line_;
      skip_blanks();
      if (at_end_of_line()) {
        next_line();
        continue;
      }
      if (peek() == '#') {
        skip_to_end_of_line();
        next_line();
        continue;
      }
      auto entry = read_entry();
      // Only value bytes count, and a key set twice counts twice. The check comes before the entry
      // is stored, so the one that crosses the bound is left out.
      if (entry) total_bytes_ += entry->second.size();
      if (!entry || total_bytes_ > kMaxEnvTotalBytes) {
        result.malformed_line = line_number;
        return result;
      }
      // Copied here before the move below, so that later lines can refer to it; a repeated key
      // replaces the earlier value for references.
      file_values_[entry->first] = entry->second;
      result.variables.push_back(std::move(*entry));
    }
    return result;
  }

 private:
  // Yields NUL at the end of the text, so callers can compare with a character without a bounds
  // check.
  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  bool at_end_of_line() const { return pos_ >= text_.size() || text_[pos_] == '\n' || text_[pos_] == '\r'; }
  void skip_blanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }
  void skip_to_end_of_line() {
    while (!at_end_of_line()) ++pos_;
  }
  // Takes CR, LF or CRLF as one line end.
  void next_line() {
    if (pos_ < text_.size() && text_[pos_] == '\r') ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
    ++line_;
  }

  std::optional<std::pair<std::string, std::string>> read_entry() {
    if (text_.substr(pos_).starts_with("export ") || text_.substr(pos_).starts_with("export\t")) {
      // Both prefixes are 7 characters long. "export=1" matches neither and is read as a key named
      // "export".
      pos_ += 7;
      skip_blanks();
    }
    std::string key;
    while (pos_ < text_.size() && is_key_char(text_[pos_], key.empty())) key += text_[pos_++];
    if (key.empty()) return std::nullopt;
    skip_blanks();
    if (peek() != '=') return std::nullopt;
    ++pos_;
    skip_blanks();
    std::optional<std::string> value;
    if (peek() == '\'') {
      value = read_single_quoted();
    } else if (peek() == '"') {
      value = read_double_quoted();
    } else {
      value = read_unquoted();
    }
    // The environment cannot hold a NUL byte: the variable would get a shorter value.
    if (!value || value->size() > kMaxEnvValueBytes || value->find('\0') != std::string::npos) return std::nullopt;
    // Only blanks or a comment may follow a value on its line.
    skip_blanks();
    if (peek() == '#') skip_to_end_of_line();
    if (!at_end_of_line()) return std::nullopt;
    next_line();
    return std::make_pair(std::move(key), std::move(*value));
  }

  std::optional<std::string> read_single_quoted() {
    ++pos_;
    std::string out;
    while (pos_ < text_.size() && text_[pos_] != '\'') {
      // Quoted values may contain newlines; counting them keeps later line numbers right.
      if (text_[pos_] == '\n') ++line_;
      out += text_[pos_++];
    }
    if (pos_ >= text_.size()) return std::nullopt;  // unterminated
    ++pos_;
    return out;
  }

  std::optional<std::string> read_double_quoted() {
    ++pos_;
    std::string out;
    while (pos_ < text_.size() && text_[pos_] != '"') {
      char c = text_[pos_];
      if (c == '\\') {
        if (pos_ + 1 >= text_.size()) return std::nullopt;
        char e = text_[pos_ + 1];
        switch (e) {
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case '"': out += '"'; break;
          case '\\': out += '\\'; break;
          case '$': out += '$'; break;
          case '\'': out += '\''; break;
          default: return std::nullopt;  // unknown escape
        }
        pos_ += 2;
        continue;
      }
      if (c == '$') {
        // read_reference moves pos_ itself, hence the continue without a step.
        if (!read_reference(out)) return std::nullopt;
        continue;
      }
      if (c == '\n') ++line_;
      out += c;
      ++pos_;
    }
    if (pos_ >= text_.size()) return std::nullopt;
    ++pos_;
    return out;
  }

  // Blanks inside are kept and trailing ones dropped. "a b # note" gives "a b", while "a#b" stays
  // whole because its "#" does not follow a blank.
  std::optional<std::string> read_unquoted() {
    std::string out;
    while (!at_end_of_line()) {
      char c = text_[pos_];
      if (c == '#' && (out.empty() || out.back() == ' ' || out.back() == '\t')) break;  // comment
      if (c == '\'' || c == '"') return std::nullopt;  // stray quote
      if (c == '\\') {
        if (pos_ + 1 >= text_.size() || text_[pos_ + 1] == '\n') return std::nullopt;
        out += text_[pos_ + 1];
        pos_ += 2;
        continue;
      }
      if (c == '$') {
        if (!read_reference(out)) return std::nullopt;
        continue;
      }
      out += c;
      ++pos_;
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
    return out;
  }

  // $NAME or ${NAME}: the process value first, then what the file set earlier, else empty.
  bool read_reference(std::string& out) {
    ++pos_;
    bool braced = peek() == '{';
    if (braced) ++pos_;
    // The dot is excluded although keys may hold one, so "$HOME.txt" expands HOME and keeps
    // ".txt".
    std::string name;
    while (pos_ < text_.size() && is_key_char(text_[pos_], name.empty()) && text_[pos_] != '.') name += text_[pos_++];
    if (braced) {
      if (peek() != '}') return false;
      ++pos_;
    }
    if (name.empty()) {
      if (braced) return false;
      // A "$" with no name after it is literal: "$5" stays "$5".
      out += '$';
      return true;
    }
    if (auto v = lookup_(name)) {
      out += *v;
    } else if (auto it = file_values_.find(name); it != file_values_.end()) {
      out += it->second;
    }
    return out.size() <= kMaxEnvValueBytes;  // checked at once: references can double a value per line
  }

  std::string_view text_;
  const std::function<std::optional<std::string>(const std::string&)>& lookup_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::map<std::string, std::string> file_values_;
  std::size_t total_bytes_ = 0;
};

std::optional<std::string> process_value(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  // A value that is not valid UTF-8 counts as unset, but an empty one counts as set.
  if (!value || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::string_view readable_lines(std::string_view text) {
  const std::size_t valid = valid_utf8_prefix(text);
  if (valid == text.size()) return text;
  // For "A=1", a newline and "B=" before a bad byte, the valid prefix is 6 bytes and the result is
  // the first 4. With no earlier newline the result is empty.
  const std::size_t newline = text.substr(0, valid).rfind('\n');
  return newline == std::string_view::npos ? text.substr(0, 0) : text.substr(0, newline + 1);
}

std::optional<std::filesystem::path> find_env_file(const std::filesystem::path& start) {
  std::error_code ec;
  for (auto dir = start; !dir.empty(); dir = dir.parent_path()) {
    auto candidate = dir / ".env";
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    // A root folder is its own parent, so without this the loop would not end. A relative path
    // ends by becoming empty instead.
    if (dir == dir.parent_path()) break;
  }
  return std::nullopt;
}

EnvParse parse_env_text(std::string_view text,
                        const std::function<std::optional<std::string>(const std::string&)>& lookup) {
  return EnvParser(text, lookup).run();
}

void load_env_file() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (ec) return;
  auto file = find_env_file(cwd);
  if (!file) return;
  std::ifstream in(*file, std::ios::binary);
  if (!in) return;
  // Read one byte past the bound to tell a file at the bound from a larger one.
  std::string text(kMaxEnvFileBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A short read sets only the eof and fail bits, which is the normal case here.
  if (in.bad()) return;
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kMaxEnvFileBytes) return;
  // A line that is not valid UTF-8 is malformed like any other: reading stops there.
  auto parsed = parse_env_text(readable_lines(text), process_value);
  for (const auto& [key, value] : parsed.variables) {
    // Overwriting is needed to replace a value that is not valid UTF-8. For a repeated key the
    // first entry wins, as it is set by the time the second is looked at.
    if (!process_value(key)) ::setenv(key.c_str(), value.c_str(), 1);
  }
}

}  // namespace qv
