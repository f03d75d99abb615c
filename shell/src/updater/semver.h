// Semantic versions (major.minor.patch[-pre][+build]) and their precedence, for deciding
// whether a release in the update manifest is newer than the running program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::updater {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers; empty for a release
  std::string build;                     // ignored by the ordering

  // Parses "1.2.3", "1.2.3-beta.1+abc"; a single leading "v" is accepted. Nothing when
  // the text is not a semantic version (leading zeros, missing parts, bad characters).
  static std::optional<SemVer> parse(std::string_view text);
  std::string to_string() const;
};

// <0, 0, >0 by semantic-version precedence (the build part never counts).
int compare(const SemVer& a, const SemVer& b);

}  // namespace qv::updater
