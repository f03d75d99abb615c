// Path rules the launch plan depends on: the plain form of a Windows verbatim path and
// the path-list rules of PATH, for both Windows (";") and POSIX (":") systems.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// "\\?\C:\dir\file" -> "C:\dir\file" when the plain form names the same file; every
// other text (verbatim UNC, device paths, plain paths) comes back unchanged.
std::string simplify_verbatim_disk_path(std::string_view path);

// The form in which the shell uses a folder it was given: on Windows the simplified
// verbatim path, elsewhere the path itself.
std::filesystem::path plain_path_form(const std::filesystem::path& path);

// Windows PATH rules: ";" separates, double quotes group a part (and are removed).
std::vector<std::string> split_windows_path_list(std::string_view list);
// ";" between entries, an entry holding ";" is quoted; an entry holding a double quote
// cannot be joined (nullopt).
std::optional<std::string> join_windows_path_list(const std::vector<std::string>& entries);

// POSIX PATH rules: ":" separates (empty entries kept); an entry holding ":" cannot be joined.
std::vector<std::string> split_posix_path_list(std::string_view list);
std::optional<std::string> join_posix_path_list(const std::vector<std::string>& entries);

// The rules of the system the shell runs on.
std::vector<std::string> split_path_list(std::string_view list);
std::optional<std::string> join_path_list(const std::vector<std::string>& entries);

}  // namespace qv
