// Where the base lies on disk, whether the required version is installed (the launch
// plan), the one-time move of an install-folder base, and the sidecar's launch command.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/result.h"

namespace qv {

namespace base_layout {
inline constexpr std::string_view kVolatileDirName = "sidecar";
inline constexpr std::string_view kRequiredVersionStamp = "required-base-version.txt";
inline constexpr std::string_view kInstallDirBaseName = "base";
inline constexpr std::string_view kBaseVersionStamp = "base-version.txt";
inline constexpr std::string_view kLaunchProgram = "python.exe";
inline constexpr std::string_view kModelDir = "models";
inline constexpr std::string_view kModelName = "kelvorane--koelectra-base-klue-ner";
inline constexpr std::string_view kTldextractCacheName = "quorvantix-tldextract-cache";
// Puts the volatile folder first on the module path, then runs the engine's CLI.
inline constexpr std::string_view kBootstrapLine =
    "import os,sys; v=os.environ.get('QUORVANTIX_VOLATILE_DIR'); v and sys.path.insert(0, v); "
    "from quorvantix.cli import main; sys.exit(main())";
}  // namespace base_layout

struct LaunchBase {
  std::filesystem::path base_dir;
  std::filesystem::path volatile_dir;
};
struct LaunchNeedsProvision {
  std::string required_version;
  std::filesystem::path target_dir;
};
using LaunchResolution = std::variant<LaunchBase, LaunchNeedsProvision>;

struct BaseSidecarCommand {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::string path_env;
  std::filesystem::path model_path;
  std::filesystem::path tldextract_cache;
  std::optional<std::filesystem::path> volatile_dir;  // set only when it differs from the base
};

// Reads a version stamp and trims surrounding Unicode white space (a byte-order mark
// stays). On failure, the reason as text (the system's error text, or the UTF-8 refusal).
Result<std::string, std::string> read_version_stamp(const std::filesystem::path& path);
// The same on a stamp's bytes already read.
Result<std::string, std::string> version_stamp_text(std::string_view contents);

// True when `dir`/base-version.txt, trimmed, equals `required` byte for byte.
bool base_version_matches(const std::filesystem::path& dir, std::string_view required);

Result<LaunchResolution> resolve_launch_plan(const std::optional<std::filesystem::path>& resource_dir,
                                             const std::optional<std::filesystem::path>& base_root);

// Moves `resource_dir`/base to `target_dir` when the target is absent and the source holds
// the launch program and the required stamp. True when the rename happened.
bool migrate_install_dir_base(const std::filesystem::path& resource_dir, const std::filesystem::path& target_dir,
                              std::string_view required_version);

BaseSidecarCommand build_base_sidecar_command(const LaunchBase& plan, std::uint16_t port,
                                              const std::optional<std::string>& inherited_path);

// Component-wise equality: a trailing or doubled separator makes no difference.
bool same_path_components(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace qv
