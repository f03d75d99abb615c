// Test helpers for the base archive: temporary folders, tar.gz archives built entry by
// entry (hostile ones included), minisign keys and signatures, a small tmpfs.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/minisign_keys.h"
#include "support/test_files.h"

namespace qv::testing_support {
namespace fs = std::filesystem;

using qv::testing::MinisignKeys;
using qv::testing::read_file;
using qv::testing::shell_quote;
using qv::testing::TempDir;
using qv::testing::write_file;

// The standard fixes the output of mt19937_64, so a given size and seed produce the same bytes on
// any platform.
inline std::string random_bytes(std::size_t size, unsigned seed = 7) {
  std::mt19937_64 rng(seed);
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; i += 8) {
    const std::uint64_t v = rng();
    // Shifting takes the lowest byte first whatever the machine's byte order. The second condition
    // trims the last word: for size 12, the second round writes only four bytes.
    for (std::size_t k = 0; k < 8 && i + k < size; ++k) out[i + k] = static_cast<char>(v >> (8 * k));
  }
  return out;
}

// The buffer has room for the largest digest OpenSSL supports; length comes back as 32 for
// SHA-256, which gives 64 lowercase digits.
inline std::string sha256_hex(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // The high half comes first, so 0x3A becomes "3a".
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0F];
  }
  return hex;
}

struct TarEntry {
  enum class Kind { File, Dir, Symlink, Hardlink, Fifo };
  Kind kind = Kind::File;
  std::string path;
  std::string data;  // file content, or the link target
  // A fixed time, not the current one, keeps entry headers the same from run to run.
  time_t mtime = 1'600'000'000;
};

inline TarEntry file_entry(std::string path, std::string data) { return {TarEntry::Kind::File, std::move(path), std::move(data)}; }
inline TarEntry dir_entry(std::string path) { return {TarEntry::Kind::Dir, std::move(path), {}}; }
inline TarEntry symlink_entry(std::string path, std::string target) {
  return {TarEntry::Kind::Symlink, std::move(path), std::move(target)};
}
inline TarEntry hardlink_entry(std::string path, std::string target) {
  return {TarEntry::Kind::Hardlink, std::move(path), std::move(target)};
}
inline TarEntry fifo_entry(std::string path) { return {TarEntry::Kind::Fifo, std::move(path), {}}; }

// Writes a gzip-compressed pax tar archive holding exactly `entries`, names unchanged.
inline void write_tar_gz(const fs::path& path, const std::vector<TarEntry>& entries) {
  // The deleters release the libarchive objects on the throwing paths below too.
  struct WriterDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
  };
  struct EntryDeleter {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
  };
  std::unique_ptr<archive, WriterDeleter> writer(archive_write_new());
  // libarchive needs the filter and format chosen before the output is opened.
  archive_write_add_filter_gzip(writer.get());
  archive_write_set_format_pax_restricted(writer.get());
  if (archive_write_open_filename(writer.get(), path.c_str()) != ARCHIVE_OK) {
    throw std::runtime_error(archive_error_string(writer.get()));
  }
  for (const auto& e : entries) {
    std::unique_ptr<archive_entry, EntryDeleter> entry(archive_entry_new());
    archive_entry_copy_pathname(entry.get(), e.path.c_str());
    archive_entry_set_mtime(entry.get(), e.mtime, 0);
    switch (e.kind) {
      case TarEntry::Kind::File:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        // A tar header stores the size ahead of the content, so it must be set before the header
        // is written.
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.data.size()));
        break;
      case TarEntry::Kind::Dir:
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
        archive_entry_set_perm(entry.get(), 0755);
        break;
      case TarEntry::Kind::Symlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_perm(entry.get(), 0777);
        archive_entry_copy_symlink(entry.get(), e.data.c_str());
        break;
      case TarEntry::Kind::Hardlink:
        // A hard link is a regular file entry with a link name. It gets no size here, and no
        // content follows its header.
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        archive_entry_copy_hardlink(entry.get(), e.data.c_str());
        break;
      case TarEntry::Kind::Fifo:
        archive_entry_set_filetype(entry.get(), AE_IFIFO);
        archive_entry_set_perm(entry.get(), 0644);
        break;
    }
    // Anything but ARCHIVE_OK throws, warnings included, so a fixture is never written with a
    // header that libarchive had to adjust.
    if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK) {
      throw std::runtime_error(archive_error_string(writer.get()));
    }
    // Only files have content to write. For links, data is the target and has already gone into
    // the header.
    if (e.kind == TarEntry::Kind::File && !e.data.empty()) {
      archive_write_data(writer.get(), e.data.data(), e.data.size());
    }
  }
  // Closing writes the end of the archive and flushes the gzip stream. Doing it explicitly lets a
  // late write error surface; the deleter ignores its result.
  if (archive_write_close(writer.get()) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(writer.get()));
}

// Returns the raw std::system status, where 0 means success. The command goes to the shell as it
// is, so callers must quote any paths in it.
inline int run_quiet(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// The second probe asks the shell whether the program exists, which covers a minisign whose
// version call exits with a non-zero status.
inline bool minisign_available() { return run_quiet("minisign -v") == 0 || run_quiet("command -v minisign") == 0; }

// A tmpfs of `size_mb` MiB mounted on a fresh folder; mounted() is false where the
// machine refuses (not root, no mount namespace rights).
class SmallTmpfs {
 public:
  explicit SmallTmpfs(int size_mb) {
    const std::string options = "size=" + std::to_string(size_mb) + "m";
    // The mount hides the fresh folder, so writes below path() count against the size limit. On
    // failure path() is still an ordinary folder without a limit, so check mounted() first.
    mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallTmpfs() {
    // This runs before the dir_ member is destroyed, so the folder is no longer a mount point when
    // TempDir cleans up. MNT_DETACH lets the unmount succeed even while a file there is still
    // open.
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const fs::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  bool mounted_ = false;
};

}  // namespace qv::testing_support
