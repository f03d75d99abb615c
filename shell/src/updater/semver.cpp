/*
 * Parses a version from the end inwards, cutting off the build part, then the pre-release, until
 * three numbers are left, and orders two versions from the major number down to the pre-release
 * identifiers. The ordering relies on the parser having refused leading zeros, so a SemVer filled
 * in by hand must keep to the same form.
 */
#include "updater/semver.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace qv::updater {
namespace {

bool is_numeric(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool is_identifier(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
  }
  return true;
}

// A numeric core part: digits only, no leading zero unless it is "0".
std::optional<std::uint64_t> parse_core_number(std::string_view s) {
  if (!is_numeric(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  // A number past 64 bits, such as 18446744073709551616, sets ec and is refused instead of
  // wrapping.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Keeps empty parts: "1..2" gives "1", "" and "2", and an empty text gives one empty part. The
// callers depend on this to refuse doubled or trailing dots. The parts are views into the text
// behind `s`.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const auto at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// Numeric identifiers are compared as text, so they may be longer than 64 bits: "9" sorts before
// "10" because it is shorter, where plain text order would say the reverse.
int compare_identifiers(const std::string& a, const std::string& b) {
  const bool a_num = is_numeric(a);
  const bool b_num = is_numeric(b);
  if (a_num && b_num) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;  // no leading zeros: length orders
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  if (a_num != b_num) return a_num ? -1 : 1;  // numeric identifiers sort before alphanumeric ones
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
  if (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  SemVer version;
  // The build part is cut off first because it may hold dashes: the one in "1.2.3+a-b" must not
  // start a pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    const auto build = text.substr(plus + 1);
    for (auto part : split(build, '.')) {
      if (!is_identifier(part)) return std::nullopt;
    }
    version.build = std::string(build);
    text = text.substr(0, plus);
  }
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    for (auto part : split(text.substr(dash + 1), '.')) {
      // "beta.01" is refused for its leading zero, while "0a" passes because it is not numeric.
      // Build identifiers have no such rule, so "+001" is accepted.
      if (!is_identifier(part) || (is_numeric(part) && part.size() > 1 && part[0] == '0')) return std::nullopt;
      version.pre_release.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  const auto major = parse_core_number(core[0]);
  const auto minor = parse_core_number(core[1]);
  const auto patch = parse_core_number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::string SemVer::to_string() const {
  std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < pre_release.size(); ++i) text += (i == 0 ? "-" : ".") + pre_release[i];
  if (!build.empty()) text += "+" + build;
  return text;
}

// Zero means equal precedence, not equal text: 1.2.3+a and 1.2.3+b compare as 0.
int compare(const SemVer& a, const SemVer& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  // A pre-release sorts before the release of the same core.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    if (a.pre_release.empty() == b.pre_release.empty()) return 0;
    return a.pre_release.empty() ? 1 : -1;
  }
  // The first differing identifier decides. When one list is the start of the other, the shorter
  // sorts first: 1.0.0-beta comes before 1.0.0-beta.1.
  const auto n = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (int c = compare_identifiers(a.pre_release[i], b.pre_release[i]); c != 0) return c;
  }
  if (a.pre_release.size() == b.pre_release.size()) return 0;
  return a.pre_release.size() < b.pre_release.size() ? -1 : 1;
}

}  // namespace qv::updater
