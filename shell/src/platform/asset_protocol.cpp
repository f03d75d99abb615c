/*
 * Turns the web view's URLs into embedded-asset keys or local file paths, and decides which local
 * files may be served. Both URL readers match their prefix through url_rest, which also cuts off
 * query and fragment, and then decode escapes with percent_decode. asset_url_path only yields the
 * path that was asked for; its result has to pass check_asset_access, which consults the file
 * system, before the file is served.
 */
#include "platform/asset_protocol.h"

#include <system_error>

namespace qv::platform {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // -1 lies outside the digit range 0 to 15, so callers can test for a negative result.
  return -1;
}

// The part of `url` after "<prefix>", without query and fragment; nothing when the prefix
// (scheme and host, compared without letter case) does not match.
std::optional<std::string_view> url_rest(std::string_view url, std::string_view prefix) {
  if (url.size() < prefix.size()) return std::nullopt;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = url[i], b = prefix[i];
    // Only the URL's letters are lowered, so the prefix itself must be written in lower case.
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != b) return std::nullopt;
  }
  std::string_view rest = url.substr(prefix.size());
  if (auto end = rest.find_first_of("?#"); end != std::string_view::npos) rest = rest.substr(0, end);
  return rest;
}

// ".pdf" in any letter case, as the drop rule and the open dialog take it.
bool has_pdf_extension(std::string_view name) {
  constexpr std::string_view kExtension = ".pdf";
  if (name.size() < kExtension.size()) return false;
  const std::string_view tail = name.substr(name.size() - kExtension.size());
  for (std::size_t i = 0; i < kExtension.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kExtension[i]) return false;
  }
  return true;
}

// Compares whole path components, not characters: "/home/u2/a.pdf" is not under "/home/u", because
// "u2" differs from "u". The folder itself does not count as being under it. Both paths must be
// canonical, as ".." is not resolved here.
bool is_under(const std::filesystem::path& file, const std::filesystem::path& folder) {
  auto f = file.begin();
  for (auto d = folder.begin(); d != folder.end(); ++d, ++f) {
    if (d->empty()) continue;  // a trailing separator of the folder
    if (f == file.end() || *f != *d) return false;
  }
  return f != file.end();
}

}  // namespace

std::string app_url(std::string_view page) {
  std::string url(kAppOrigin);
  if (!page.starts_with('/')) url += '/';
  url += page;
  return url;
}

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Both hex digits must exist: "%4" fails, while in "%41" the last index 2 is still below the
      // size 3.
      if (i + 2 >= text.size()) return std::nullopt;
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      c = static_cast<char>(hi * 16 + lo);
      // Skips the two digits, so decoded output is not decoded again: "%2541" gives "%41".
      i += 2;
    }
    if (c == '\0') return std::nullopt;
    out += c;
  }
  return out;
}

std::optional<std::string> app_asset_key(std::string_view url) {
  std::string prefix(kAppOrigin);
  auto rest = url_rest(url, prefix);
  if (!rest) return std::nullopt;
  if (rest->empty() || *rest == "/") return std::string("/index.html");
  if (!rest->starts_with('/')) return std::nullopt;  // "qv-app://localhost.evil/…" and the like
  return percent_decode(*rest);
}

std::optional<std::filesystem::path> asset_url_path(std::string_view url) {
  auto rest = url_rest(url, kAssetUrlPrefix);
  if (!rest) return std::nullopt;
  auto decoded = percent_decode(*rest);
  if (!decoded || !decoded->starts_with('/')) return std::nullopt;
  return std::filesystem::path(*decoded);
}

AssetDecision check_asset_access(const std::filesystem::path& requested, const std::filesystem::path& home) {
  if (!requested.is_absolute() || home.empty()) return {AssetAccess::Forbidden, {}};
  std::error_code ec;
  const auto canonical_home = std::filesystem::canonical(home, ec);
  if (ec) return {AssetAccess::Forbidden, {}};
  // Links are resolved before the checks below, so they judge the target: a link "a.pdf" to
  // "notes.txt" is Forbidden.
  auto file = std::filesystem::canonical(requested, ec);
  if (ec) {
    return {ec == std::errc::no_such_file_or_directory ? AssetAccess::NotFound : AssetAccess::Forbidden, {}};
  }
  if (!has_pdf_extension(file.filename().string())) return {AssetAccess::Forbidden, {}};
  if (!is_under(file, canonical_home)) return {AssetAccess::Forbidden, {}};
  // Turns away a folder named "x.pdf"; a failing query also returns false and ends as Forbidden.
  if (!std::filesystem::is_regular_file(file, ec)) return {AssetAccess::Forbidden, {}};
  return {AssetAccess::Allowed, std::move(file)};
}

}  // namespace qv::platform
