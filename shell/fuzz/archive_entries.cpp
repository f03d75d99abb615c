// Extraction of a base archive: whatever its entries say (names, links, types), everything
// lands inside the target folder, every link there resolves inside it, and nothing else in
// the work folder changes. The input is the archive's bytes (tar, optionally gzip).
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_check.h"
#include "sidecar/bootstrap/base_verify.h"

namespace {

namespace fs = std::filesystem;

fs::path g_work;     // the archive, the target's parent and a bait folder beside it
fs::path g_archive;
fs::path g_parent;
fs::path g_target;
fs::path g_bait;

bool inside(const fs::path& path, const fs::path& folder) {
  const std::string text = path.lexically_normal().string();
  const std::string prefix = folder.string() + "/";
  return text == folder.string() || text.starts_with(prefix);
}

// Every entry under the target is a file, a folder or a link that stays inside it.
void check_target() {
  std::error_code ec;
  const fs::path root = fs::canonical(g_target, ec);
  FUZZ_CHECK(!ec);
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path& path = it->path();
    const auto status = fs::symlink_status(path, ec);
    FUZZ_CHECK(!ec);
    FUZZ_CHECK(fs::is_regular_file(status) || fs::is_directory(status) || fs::is_symlink(status));
    if (fs::is_symlink(status)) {
      const fs::path resolved = fs::weakly_canonical(path, ec);
      FUZZ_CHECK(ec || inside(resolved, root));
    }
    const auto set_id = fs::perms::set_uid | fs::perms::set_gid;
    FUZZ_CHECK(fs::is_symlink(status) || (status.permissions() & set_id) == fs::perms::none);
  }
}

// The work folder holds the archive, the parent (with at most the target) and the bait.
void check_nothing_else() {
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(g_work)) {
    ++entries;
    FUZZ_CHECK(entry.path() == g_archive || entry.path() == g_parent || entry.path() == g_bait);
  }
  FUZZ_CHECK(entries == 3);
  for (const auto& entry : fs::directory_iterator(g_parent)) FUZZ_CHECK(entry.path() == g_target);
  FUZZ_CHECK(fs::is_empty(g_bait));
}

// An archive may leave folders without write or search permission; the next input needs
// the target gone.
void make_removable(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(path, ec))) return;
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
  for (const auto& entry : fs::directory_iterator(path, ec)) make_removable(entry.path());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_work = fs::canonical(fs::temp_directory_path()) / ("qv-fuzz-archive-" + std::to_string(::getpid()));
  g_archive = g_work / "base.tar.gz";
  g_parent = g_work / "base";
  g_target = g_parent / "0.3.1";
  g_bait = g_work / "bait";
  fs::create_directories(g_parent);
  fs::create_directories(g_bait);
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(g_work, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(g_archive, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const auto extracted = qv::extract_base_archive(g_archive, g_target);
  if (extracted) {
    check_target();
  } else {
    FUZZ_CHECK(extracted.error().stage == "base_provision");
    FUZZ_CHECK(!fs::exists(g_target));
  }
  check_nothing_else();
  make_removable(g_target);
  std::error_code ignored;
  fs::remove_all(g_target, ignored);
  return 0;
}
