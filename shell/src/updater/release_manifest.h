// The release manifest that the update endpoint serves:
//   {"version": "0.2.0", "notes": "...", "pub_date": "2026-12-01T00:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<base64 of a .minisig file>"}}}
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/json.h"
#include "lib/result.h"
#include "updater/semver.h"

namespace qv::updater {

// The platform key this build reads from the manifest.
inline constexpr std::string_view kPlatformTarget = "linux-x86_64";

struct PlatformRelease {
  std::string url;
  std::string signature;  // base64 of the minisign signature file
};

struct ReleaseManifest {
  SemVer version;
  std::string version_text;  // as written in the manifest
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  Json platforms;  // the "platforms" object, looked up only when the release is wanted
  Json raw;        // the whole manifest

  // The entry for `target`, checked for a string url and signature.
  Result<PlatformRelease, std::string> platform(std::string_view target) const;
};

// Parses the manifest text; the error says what is wrong with it.
Result<ReleaseManifest, std::string> parse_release_manifest(std::string_view text);

}  // namespace qv::updater
