/*
 * Turns a Windows verbatim disk path into its plain form and splits and joins PATH-style lists.
 * The path rewrite works by refusal: the first test that fails hands the input back as it came.
 * Both sets of list rules are compiled on every system, and the functions without a system in
 * their name pick one at compile time. Joining gives up on the whole list rather than write an
 * entry that would not split back.
 */
#include "sidecar/path_rules.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "lib/utf8.h"

namespace qv {
namespace {

constexpr std::string_view kVerbatimPrefix = R"(\\?\)";
constexpr std::size_t kMaxPlainPathUnits = 260;
constexpr std::size_t kMaxNameUnits = 255;

// The size test must come first because std::equal reads as many characters of `b` as `a` has. The
// casts keep negative char values away from std::tolower, where they are undefined.
bool iequals_ascii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A name Windows would read the same way without the verbatim prefix.
bool is_ordinary_file_name(std::string_view name) {
  // Windows limits count UTF-16 units, not UTF-8 bytes. Refusing an empty name here also makes the
  // back() calls below valid.
  const auto units = utf16_length(name);
  if (!units || *units == 0 || *units > kMaxNameUnits) return false;
  for (unsigned char c : name) {
    if (c < 0x20) return false;
    // The slash is in the set because it is a separator in a plain path but not in a verbatim one.
    if (std::string_view(R"("*/:<>?\|)").find(static_cast<char>(c)) != std::string_view::npos) return false;
  }
  // Windows strips trailing spaces and points from plain names, so "a." would come to mean "a".
  return name.back() != ' ' && name.back() != '.';
}

// CON, PRN, AUX, NUL, COM1-9, LPT1-9 in any case, judged on the stem without trailing
// points and spaces ("con.txt" and "Con .log" are devices too).
bool is_dos_device_name(std::string_view name) {
  std::string_view stem = name;
  const auto dot = name.rfind('.');
  // A leading point starts no extension, so ".con" is compared whole and is not a device.
  if (dot != std::string_view::npos && dot > 0) stem = name.substr(0, dot);
  while (!stem.empty() && (stem.back() == '.' || stem.back() == ' ')) stem.remove_suffix(1);
  static constexpr std::array<std::string_view, 22> kDevices = {
      "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
      "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
  return std::any_of(kDevices.begin(), kDevices.end(), [&](std::string_view d) { return iequals_ascii(stem, d); });
}

std::vector<std::string> split_at(std::string_view list, char separator) {
  std::vector<std::string> entries;
  std::size_t start = 0;
  for (;;) {
    const auto end = list.find(separator, start);
    entries.emplace_back(list.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return entries;
    start = end + 1;
  }
}

}  // namespace

std::string simplify_verbatim_disk_path(std::string_view path) {
  const std::string unchanged(path);
  if (!path.starts_with(kVerbatimPrefix)) return unchanged;
  const std::string_view rest = path.substr(kVerbatimPrefix.size());
  // A drive letter, a colon and the root separator.
  if (rest.size() < 3 || !std::isalpha(static_cast<unsigned char>(rest[0])) || rest[1] != ':' || rest[2] != '\\') {
    return unchanged;
  }
  std::string_view components = rest.substr(3);
  while (!components.empty()) {
    const auto end = components.find('\\');
    const std::string_view name = components.substr(0, end);
    // Doubled separators are no name of their own.
    if (!name.empty()) {
      // Under the prefix these are literal names, while the plain form would resolve them to
      // another folder.
      if (name == "." || name == "..") return unchanged;
      if (!is_ordinary_file_name(name) || is_dos_device_name(name)) return unchanged;
    }
    if (end == std::string_view::npos) break;
    components.remove_prefix(end + 1);
  }
  // The measured length includes the four-character prefix, so a simplified path has at most 256
  // units.
  const auto units = utf16_length(path);
  if (!units || *units > kMaxPlainPathUnits) return unchanged;
  return std::string(rest);
}

std::filesystem::path plain_path_form(const std::filesystem::path& path) {
#ifdef _WIN32
  return std::filesystem::path(simplify_verbatim_disk_path(path.string()));
#else
  return path;
#endif
}

// Quotes only switch the meaning of ";" and are dropped: a;"b;c";d gives a, b;c and d. After an
// unclosed quote the rest of the list, separators included, belongs to the last entry.
std::vector<std::string> split_windows_path_list(std::string_view list) {
  std::vector<std::string> entries;
  std::string current;
  bool in_quotes = false;
  for (char c : list) {
    if (c == '"') {
      in_quotes = !in_quotes;
    } else if (c == ';' && !in_quotes) {
      entries.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is cleared before the next entry is
      // collected.
      current.clear();
    } else {
      current += c;
    }
  }
  // The last entry has no separator after it. An empty list therefore yields one empty entry, not
  // none.
  entries.push_back(std::move(current));
  return entries;
}

std::optional<std::string> join_windows_path_list(const std::vector<std::string>& entries) {
  std::string joined;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& entry = entries[i];
    // A quote has no escape in this format: splitting would remove it and could misread the
    // separators after it.
    if (entry.find('"') != std::string::npos) return std::nullopt;
    if (i > 0) joined += ';';
    if (entry.find(';') != std::string::npos) {
      joined += '"' + entry + '"';
    } else {
      joined += entry;
    }
  }
  return joined;
}

std::vector<std::string> split_posix_path_list(std::string_view list) { return split_at(list, ':'); }

// There is no quoting here, so one entry such as "a:b" fails the whole join. No entries give an
// empty text, which splits back into one empty entry.
std::optional<std::string> join_posix_path_list(const std::vector<std::string>& entries) {
  std::string joined;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].find(':') != std::string::npos) return std::nullopt;
    if (i > 0) joined += ':';
    joined += entries[i];
  }
  return joined;
}

std::vector<std::string> split_path_list(std::string_view list) {
#ifdef _WIN32
  return split_windows_path_list(list);
#else
  return split_posix_path_list(list);
#endif
}

std::optional<std::string> join_path_list(const std::vector<std::string>& entries) {
#ifdef _WIN32
  return join_windows_path_list(entries);
#else
  return join_posix_path_list(entries);
#endif
}

}  // namespace qv
