// Linux update package: a gzip-compressed tar of the install folder's content (the program
// at its top level). It is unpacked into a hidden folder beside the install folder, which
// is then swapped in with two renames; the old folder is removed only after the swap.
// Only a self-contained install folder is ever swapped: both the install folder and the
// package carry the marker file kInstallRootMarker at their top (a program installed into a
// shared folder such as /usr/bin has none and is left to the system's package manager).
#pragma once

#include <filesystem>
#include <string_view>

#include "lib/result.h"

namespace qv::updater {

inline constexpr std::string_view kInstallRootMarker = ".quorvantix-install-root";

Result<void> install_update_package(const std::filesystem::path& package, const std::filesystem::path& install_dir,
                                    std::string_view executable_name);

}  // namespace qv::updater
