// Loading of a ".env" file into the process environment.
#pragma once

#include "lib/utf8.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

// Size bounds. A file larger than kMaxEnvFileBytes is ignored whole. A value (after its
// references are expanded) longer than kMaxEnvValueBytes, or one that takes the values read
// so far past kMaxEnvTotalBytes, makes its line malformed. So a file cannot blow up through
// references, and the sidecar, which inherits the environment, can always be started.
inline constexpr std::size_t kMaxEnvFileBytes = 1024 * 1024;
inline constexpr std::size_t kMaxEnvValueBytes = 32 * 1024;
inline constexpr std::size_t kMaxEnvTotalBytes = 1024 * 1024;

// The ".env" in `start` or in the nearest parent folder that has one.
std::optional<std::filesystem::path> find_env_file(const std::filesystem::path& start);

struct EnvParse {
  std::vector<std::pair<std::string, std::string>> variables;  // in file order, up to the first bad line
  std::optional<std::size_t> malformed_line;                   // 1-based line where reading stopped
};

// Usual env-file syntax: KEY=VALUE, optional "export ", "#" comments, '…' literal,
// "…" with escapes, $VAR / ${VAR} references in unquoted and double-quoted values.
// `lookup` resolves references that the file has not set itself. Values are bounded as above.
EnvParse parse_env_text(std::string_view text,
                        const std::function<std::optional<std::string>(const std::string&)>& lookup);

// `text` up to the line that holds its first byte that is not valid UTF-8 (all of it when valid).
std::string_view readable_lines(std::string_view text);

// Finds ".env" from the working folder upward and sets each of its variables that is unset
// (or not valid UTF-8) in the process environment. Every failure is ignored.
void load_env_file();

}  // namespace qv
