// The two URL schemes the main web view loads from, free of any toolkit:
//   qv-app://localhost/<path>              the embedded UI (index.html and its assets)
//   qv-asset://localhost/<encoded path>    local PDFs under the home folder, for the preview
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv::platform {

inline constexpr std::string_view kAppScheme = "qv-app";
inline constexpr std::string_view kAssetScheme = "qv-asset";
inline constexpr std::string_view kAppOrigin = "qv-app://localhost";
inline constexpr std::string_view kAssetUrlPrefix = "qv-asset://localhost/";

// The URL of the window's page, e.g. "index.html" → "qv-app://localhost/index.html".
std::string app_url(std::string_view page);

// Decodes %XX escapes; nothing when an escape is malformed or decodes to a NUL byte.
std::optional<std::string> percent_decode(std::string_view text);

// The embedded-asset key of an app URL: "/index.html" for "qv-app://localhost/" and
// "qv-app://localhost/index.html?x#y"; nothing for another host or a bad escape.
std::optional<std::string> app_asset_key(std::string_view url);

// The absolute file path an asset URL names (query and fragment dropped); nothing when the
// URL is not of the asset scheme and host, or does not name an absolute path.
std::optional<std::filesystem::path> asset_url_path(std::string_view url);

enum class AssetAccess { Allowed, Forbidden, NotFound };

struct AssetDecision {
  AssetAccess access;
  std::filesystem::path file;  // the canonical path to serve when allowed
};

// The asset scope "$HOME/**/*.pdf": the file's canonical path (symlinks and ".." resolved)
// must lie strictly under the canonical home folder, be a regular file and its name end in
// ".pdf" in any letter case. A path that does not exist is NotFound; one outside the scope,
// Forbidden.
AssetDecision check_asset_access(const std::filesystem::path& requested, const std::filesystem::path& home);

}  // namespace qv::platform
