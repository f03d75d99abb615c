/*
 * Joins parts onto a base folder without touching the disk; an absolute part would replace
 * everything joined before it.
 */
#include "platform/app_folders.h"

namespace qv::platform {

std::optional<std::filesystem::path> folder_under(const char* base, std::initializer_list<std::string_view> parts) {
  if (base == nullptr || *base == '\0') return std::nullopt;
  std::filesystem::path folder(base);
  if (!folder.is_absolute()) return std::nullopt;
  for (auto part : parts) folder /= part;
  return folder;
}

}  // namespace qv::platform
