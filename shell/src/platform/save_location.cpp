/*
 * Tests the whole default path, then its parent, then the fallbacks in order, and takes the first
 * existing absolute folder.
 */
#include "platform/save_location.h"

#include <system_error>

namespace qv::platform {
namespace {

namespace fs = std::filesystem;

bool is_folder(const fs::path& path) {
  // With the error code, a path that cannot be examined counts as no folder instead of throwing.
  std::error_code error;
  return path.is_absolute() && fs::is_directory(path, error);
}

}  // namespace

SaveDialogStart save_dialog_start(std::string_view default_path, const std::vector<fs::path>& fallback_folders) {
  const fs::path path{std::string(default_path)};
  SaveDialogStart start;
  if (is_folder(path)) {
    start.folder = path;
    return start;
  }
  const fs::path name = path.filename();
  // Set before the parent is tested, so "/gone/a.pdf" still suggests "a.pdf" in a fallback folder.
  if (name != "." && name != "..") start.name = name.string();
  if (is_folder(path.parent_path())) {
    start.folder = path.parent_path();
    return start;
  }
  for (const fs::path& folder : fallback_folders) {
    if (is_folder(folder)) {
      start.folder = folder;
      break;
    }
  }
  return start;
}

}  // namespace qv::platform
