/*
 * Decides whether an installed base can be launched or must be provisioned first, and builds the
 * command that launches it. A stamp in the volatile folder names the required version, which is
 * also the name of the target folder under the base root; a base counts as installed when its own
 * stamp holds that same text. Migration can fill the target by renaming a matching base out of the
 * resource folder, after which resolving the plan finds it there. Nothing is cached, so each call
 * reads the disk afresh.
 */
#include "sidecar/base_layout.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "lib/env_file.h"
#include "lib/os_error.h"
#include "lib/unique_fd.h"
#include "sidecar/path_rules.h"
#include "lib/utf8.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace base_layout;

Result<std::string, std::string> read_whole_file(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail(os_error_text(errno));
  std::string contents;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      // A signal cut the call short before any byte arrived; reading again loses nothing.
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (n == 0) return contents;
    contents.append(buffer, static_cast<std::size_t>(n));
  }
}

// stat follows symbolic links, so a dangling link counts as absent, as does a path that may not be
// looked up.
bool metadata_readable(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

AppError plan_error(std::string message) { return app_error_sidecar_spawn_failed(std::move(message)); }

fs::path system_temp_dir() {
  const char* tmpdir = std::getenv("TMPDIR");
  return (tmpdir && *tmpdir) ? fs::path(tmpdir) : fs::path("/tmp");
}

}  // namespace

Result<std::string, std::string> read_version_stamp(const fs::path& path) {
  auto contents = read_whole_file(path);
  if (!contents) return fail(std::move(contents).error());
  return version_stamp_text(*contents);
}

Result<std::string, std::string> version_stamp_text(std::string_view contents) {
  // This check has to precede the trim, which decodes without looking at validity or bounds.
  if (!is_valid_utf8(contents)) return fail(std::string("stream did not contain valid UTF-8"));
  return std::string(trim_unicode_whitespace(contents));
}

bool base_version_matches(const fs::path& dir, std::string_view required) {
  auto stamp = read_version_stamp(dir / kBaseVersionStamp);
  // An unreadable stamp counts as a mismatch, so a half-installed folder without one leads to
  // provisioning.
  return stamp && *stamp == required;
}

Result<LaunchResolution> resolve_launch_plan(const std::optional<fs::path>& resource_dir,
                                             const std::optional<fs::path>& base_root) {
  if (!resource_dir) return fail(plan_error("resource dir unavailable in bundled app"));
  if (!base_root) return fail(plan_error("appdata base dir unavailable in bundled app"));
  const fs::path resources = plain_path_form(*resource_dir);
  const fs::path stamp_path = resources / kVolatileDirName / kRequiredVersionStamp;
  auto stamp = read_version_stamp(stamp_path);
  if (!stamp) {
    return fail(plan_error("volatile required-base-version stamp unreadable at " + stamp_path.string() + ": " +
                           stamp.error()));
  }
  // An empty version would make the target the base root itself, because appending an empty
  // component adds no folder.
  if (stamp->empty()) {
    return fail(plan_error("volatile required-base-version stamp is empty at " + stamp_path.string()));
  }
  fs::path target = plain_path_form(*base_root) / *stamp;
  if (base_version_matches(target, *stamp)) {
    return LaunchResolution(LaunchBase{std::move(target), resources / kVolatileDirName});
  }
  // `target` was built from the stamp above, so the text can be moved out now.
  return LaunchResolution(LaunchNeedsProvision{std::move(*stamp), std::move(target)});
}

bool migrate_install_dir_base(const fs::path& resource_dir, const fs::path& target_dir,
                              std::string_view required_version) {
  // Anything already at the target blocks the move, even a base of the wrong version, so the
  // rename cannot replace it.
  if (metadata_readable(target_dir)) return false;
  const fs::path source = plain_path_form(resource_dir) / kInstallDirBaseName;
  if (!metadata_readable(source / kLaunchProgram)) return false;
  if (!base_version_matches(source, required_version)) return false;
  std::error_code error;
  // The rename needs an existing parent folder. It also fails across file systems; the source then
  // stays where it was and the caller gets false.
  if (target_dir.has_parent_path()) {
    fs::create_directories(target_dir.parent_path(), error);
    if (error) return false;
  }
  fs::rename(source, target_dir, error);
  return !error;
}

bool same_path_components(const fs::path& a, const fs::path& b) {
  // Iterating a path with a trailing separator yields an empty last component: "/a/b/" gives "/",
  // "a", "b", "". Skipping empties makes it equal to "/a/b". Links and ".." are not resolved.
  auto next = [](fs::path::const_iterator it, fs::path::const_iterator end) {
    while (it != end && it->empty()) ++it;
    return it;
  };
  auto ia = next(a.begin(), a.end());
  auto ib = next(b.begin(), b.end());
  while (ia != a.end() && ib != b.end()) {
    if (*ia != *ib) return false;
    ia = next(std::next(ia), a.end());
    ib = next(std::next(ib), b.end());
  }
  // Both sides must be used up, or "/a" would equal "/a/b".
  return ia == a.end() && ib == b.end();
}

BaseSidecarCommand build_base_sidecar_command(const LaunchBase& plan, std::uint16_t port,
                                              const std::optional<std::string>& inherited_path) {
  const fs::path java_bin = plan.base_dir / "jre" / "bin";
  // The base's own Java folder goes first so that lookups find it before any Java on the inherited
  // path.
  std::vector<std::string> entries{java_bin.string()};
  if (inherited_path) {
    for (auto& entry : split_path_list(*inherited_path)) entries.push_back(std::move(entry));
  }
  BaseSidecarCommand command;
  // If the entries cannot be joined into one list, the inherited path is dropped and the Java
  // folder stands alone.
  command.path_env = join_path_list(entries).value_or(java_bin.string());
  if (!same_path_components(plan.volatile_dir, plan.base_dir)) command.volatile_dir = plan.volatile_dir;
  command.program = plan.base_dir / kLaunchProgram;
  // Python runs the text after "-c" and hands the words behind it to the program as its arguments,
  // so "serve" must follow the bootstrap line. The host is the loopback address, which other
  // machines cannot reach.
  command.args = {"-c", std::string(kBootstrapLine), "serve", "--host", "127.0.0.1", "--port", std::to_string(port)};
  command.model_path = plan.base_dir / kModelDir / kModelName;
  command.tldextract_cache = system_temp_dir() / kTldextractCacheName;
  return command;
}

}  // namespace qv
