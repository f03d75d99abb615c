// Where a save dialog opens, free of any toolkit.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qv::platform {

struct SaveDialogStart {
  std::filesystem::path folder;  // empty when no folder was found: the toolkit decides
  std::string name;              // the suggested file name; empty for none
};

// The folder and name a save dialog starts with for the page's default path. An absolute
// path starts in its own folder when that folder exists (an existing folder given whole
// starts there with no name). A bare name, a relative path or a folder that is gone starts in
// the first of `fallback_folders` that is an existing absolute folder: never in the
// program's working folder, which means nothing to the user.
SaveDialogStart save_dialog_start(std::string_view default_path,
                                  const std::vector<std::filesystem::path>& fallback_folders);

}  // namespace qv::platform
