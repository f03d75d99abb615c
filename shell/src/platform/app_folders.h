// The application's folders under the XDG base folders, free of any toolkit.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace qv::platform {

// `base` joined with `parts`; nothing when `base` is unset, empty or relative (a relative
// XDG folder counts as unset).
std::optional<std::filesystem::path> folder_under(const char* base, std::initializer_list<std::string_view> parts);

}  // namespace qv::platform
