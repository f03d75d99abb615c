/*
 * Replaces a self-contained install folder with an unpacked update package by renaming whole
 * folders. Everything is unpacked and checked beside the install first, so a failure up to that
 * point leaves the installed program untouched. Then the old folder moves aside and the new one
 * takes its name; if the second move fails, the old one is moved back.
 */
#include "updater/package_install.h"

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "sidecar/bootstrap/base_verify.h"
#include "updater/updater.h"

namespace qv::updater {
namespace {

namespace fs = std::filesystem;

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// lstat does not follow links, so a symlink to a program is refused. Only the owner's execute bit
// counts: 0755 passes, 0644 does not.
bool is_executable_file(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR) != 0;
}

}  // namespace

Result<void> install_update_package(const fs::path& package, const fs::path& install_dir,
                                    std::string_view executable_name) {
  const fs::path install = install_dir.lexically_normal();
  const fs::path parent = install.parent_path();
  const std::string name = install.filename().string();
  // "/opt/app" gives parent "/opt" and name "app". "/opt/app/" has an empty last part and is
  // refused, as are "/" and a bare "app".
  if (name.empty() || parent.empty() || parent == install) {
    return fail(updater_error(kInstallFailed, "the install folder has no parent: " + install.string()));
  }
  std::error_code marker_error;
  if (!fs::is_regular_file(install / kInstallRootMarker, marker_error)) {
    return fail(updater_error(kInstallFailed, "the program is not in a self-contained install folder (no " +
                                                  std::string(kInstallRootMarker) + " in " + install.string() + ")"));
  }
  // For "/opt/app" and process 42 the folders are "/opt/.app.update-42" and
  // "/opt/.app.previous-42". They are siblings of the install because a rename cannot cross file
  // systems.
  const std::string suffix = "-" + std::to_string(::getpid());
  const fs::path unpacked = parent / ("." + name + ".update" + suffix);
  const fs::path previous = parent / ("." + name + ".previous" + suffix);

  // The archive verifier's extraction: staging folder, hostile entries refused, one rename.
  if (auto extracted = extract_base_archive(package, unpacked); !extracted) {
    remove_quietly(unpacked);
    return fail(updater_error(kInstallFailed, "cannot unpack the update package: " + extracted.error().message,
                              extracted.error().retryable));
  }
  // Without the marker in the new folder, the check above would refuse the next update.
  if (!fs::is_regular_file(unpacked / kInstallRootMarker, marker_error)) {
    remove_quietly(unpacked);
    return fail(updater_error(kInstallFailed,
                              "the update package has no " + std::string(kInstallRootMarker) + " at its top"));
  }
  if (!is_executable_file(unpacked / executable_name)) {
    remove_quietly(unpacked);
    return fail(updater_error(kInstallFailed,
                              "the update package has no program `" + std::string(executable_name) + "` at its top"));
  }

  // A leftover folder with content under this name would make the rename fail.
  remove_quietly(previous);
  std::error_code error;
  fs::rename(install, previous, error);
  if (error) {
    remove_quietly(unpacked);
    return fail(updater_error(kInstallFailed, "cannot move the installed program aside: " + error.message()));
  }
  fs::rename(unpacked, install, error);
  if (error) {
    // A separate error code keeps `error` intact for the message below.
    std::error_code restore_error;
    fs::rename(previous, install, restore_error);  // put the old program back
    remove_quietly(unpacked);
    return fail(updater_error(kInstallFailed, "cannot move the new program into place: " + error.message()));
  }
  // The update already counts as done; a failed removal only leaves the hidden folder behind.
  remove_quietly(previous);  // the running process keeps its open files
  return {};
}

}  // namespace qv::updater
