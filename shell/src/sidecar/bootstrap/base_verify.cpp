#include "sidecar/bootstrap/base_verify.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lib/env_file.h"
#include "lib/os_error.h"
#include "lib/unique_fd.h"
#include "lib/utf8.h"
#include "sidecar/bootstrap/base_download.h"
#include "sidecar/bootstrap/blake2b512.h"
#include "sidecar/bootstrap/piece_ring.h"

namespace qv {
namespace fs = std::filesystem;
namespace {

// ---- minisign ----

constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
constexpr std::string_view kUnsupportedAlgorithm = "This signature algorithm is not supported by this implementation";
constexpr std::string_view kOtherKey = "The signature was created with a different key than the one provided";
constexpr std::string_view kLegacySignature = "StreamVerifier only supports non-legacy mode signatures";
constexpr std::string_view kVerificationFailed = "The signature verification failed";

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// Reading both hashes: 64 KiB pieces stay in the CPU cache between the read and the hash.
// 32 of them let the reading thread run 2 MiB ahead of the BLAKE2b thread, enough to ride
// out its being descheduled for a moment on a busy machine.
constexpr std::size_t kHashBlockBytes = 64 * 1024;
constexpr std::size_t kHashRingPieces = 32;

std::string_view trim_ascii(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Strict standard base64 (with padding) of exactly `N` bytes.
template <std::size_t N>
bool decode_base64_exact(std::string_view text, std::array<std::uint8_t, N>& out) {
  if (text.empty()) return false;
  std::array<std::uint8_t, N + 3> buffer{};
  std::size_t length = 0;
  const char* end = nullptr;
  const int rc = sodium_base642bin(buffer.data(), buffer.size(), text.data(), text.size(), nullptr, &length, &end,
                                   sodium_base64_VARIANT_ORIGINAL);
  if (rc != 0 || end != text.data() + text.size() || length != N) return false;
  std::memcpy(out.data(), buffer.data(), N);
  return true;
}

void ensure_sodium() {
  static const int initialised = sodium_init();
  (void)initialised;
}

AppError verify_failed(std::string_view what, std::string_view text) {
  return app_error_base_verify_failed(std::string(what) + std::string(text));
}

constexpr std::string_view kKeyParseFailed = "pinned pubkey 파싱 실패: ";
constexpr std::string_view kNoPublicKey =
    "이 빌드에는 처리 엔진을 검증할 공개키가 없어 처리 엔진을 내려받을 수 없습니다.";
constexpr std::string_view kSignatureParseFailed = "서명 파일 파싱 실패: ";
constexpr std::string_view kCannotStream =
    "스트리밍 검증을 시작할 수 없습니다(base 아카이브 서명은 prehashed여야 함, 04↔05 계약): ";
constexpr std::string_view kSignatureMismatch = "minisign 서명 검증 실패(변조·손상 의심): ";

struct SignatureCheck {
  MinisignPublicKey key;
  MinisignSignature signature;
};

// Steps before any byte of the archive is read: key, signature text, key id and kind.
Result<SignatureCheck> start_signature_check(std::string_view signature_text, std::string_view public_key) {
  auto key = parse_minisign_public_key(public_key);
  if (!key) return fail(verify_failed(kKeyParseFailed, key.error()));
  auto signature = parse_minisign_signature(signature_text);
  if (!signature) return fail(verify_failed(kSignatureParseFailed, signature.error()));
  if (signature->key_id != key->key_id) return fail(verify_failed(kCannotStream, kOtherKey));
  if (!signature->prehashed) return fail(verify_failed(kCannotStream, kLegacySignature));
  return SignatureCheck{std::move(key).value(), std::move(signature).value()};
}

Result<void> finish_signature_check(const SignatureCheck& check, const std::array<std::uint8_t, 64>& file_hash) {
  const auto& sig = check.signature;
  const bool file_ok =
      crypto_sign_verify_detached(sig.signature.data(), file_hash.data(), file_hash.size(), check.key.key.data()) == 0;
  if (!file_ok) return fail(verify_failed(kSignatureMismatch, kVerificationFailed));
  std::vector<std::uint8_t> global_message(sig.signature.begin(), sig.signature.end());
  global_message.insert(global_message.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  const bool global_ok = crypto_sign_verify_detached(sig.global_signature.data(), global_message.data(),
                                                     global_message.size(), check.key.key.data()) == 0;
  if (!global_ok) return fail(verify_failed(kSignatureMismatch, kVerificationFailed));
  return {};
}

struct EvpMdCtxDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using EvpMdCtx = std::unique_ptr<EVP_MD_CTX, EvpMdCtxDeleter>;

class Sha256 {
 public:
  Sha256() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1) ctx_.reset();
  }
  void update(const void* data, std::size_t size) {
    if (ctx_) EVP_DigestUpdate(ctx_.get(), data, size);
  }
  // Lowercase hex; empty when the digest could not be computed (never equal to a token).
  std::string finish_hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ctx_ || EVP_DigestFinal_ex(ctx_.get(), digest, &length) != 1) return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
      hex += kHex[digest[i] >> 4];
      hex += kHex[digest[i] & 0x0F];
    }
    return hex;
  }

 private:
  EvpMdCtx ctx_;
};

UniqueFd open_for_reading(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd) ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  return fd;
}

// read() that repeats an interrupted call; returns -1 with errno set on failure.
ssize_t read_some(int fd, void* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// Reads the whole file, handing each piece to `consume`; the errno of a failed read, or 0.
template <class Consume>
int read_file_pieces(int fd, Consume&& consume) {
  std::vector<char> buffer(kHashBlockBytes);
  for (;;) {
    const ssize_t n = read_some(fd, buffer.data(), buffer.size());
    if (n < 0) return errno;
    if (n == 0) return 0;
    consume(buffer.data(), static_cast<std::size_t>(n));
  }
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The expected digest: the checksum text's first token, lowered; nothing when there is none.
std::optional<std::string> expected_digest(std::string_view checksum_text) {
  const std::string text = is_valid_utf8(checksum_text) ? std::string(checksum_text) : decode_utf8_lossy(checksum_text);
  const std::string_view token = first_whitespace_token(text);
  if (token.empty()) return std::nullopt;
  return lower_ascii(token);
}

Result<void> compare_digest(const std::string& expected, const std::string& computed) {
  if (expected == computed) return {};
  return fail(app_error_base_verify_failed("sha256 불일치(전송오류·손상): expected=" + expected + ", got=" + computed));
}

// ---- extraction ----

struct ArchiveReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct ArchiveWriteDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveReadDeleter>;
using ArchiveDiskWriter = std::unique_ptr<archive, ArchiveWriteDeleter>;

constexpr std::string_view kExtractContext = "아카이브 압축 해제";

std::atomic<std::uint64_t> g_staging_counter{0};

AppError archive_failure(archive* a) {
  const int error_number = archive_errno(a);
  const char* message = archive_error_string(a);
  if (error_number > 0 && is_disk_full_os_error(error_number)) {
    return provision_io_error_errno(kExtractContext, error_number);
  }
  std::string text = message ? message : "unknown archive error";
  // libarchive reports format and usage problems with EILSEQ/EINVAL: no system text for those.
  const bool os_error = error_number > 0 && error_number != EILSEQ &&
                        error_number != EINVAL;
  if (os_error) text += ": " + os_error_text(error_number);
  return provision_io_error_text(kExtractContext, 0, text);
}

AppError refused_entry(std::string_view why, std::string_view path) {
  return provision_io_error_text(kExtractContext, 0, std::string(why) + ": " + std::string(path));
}

// The components of an entry path inside the archive; nothing when it is absolute or
// steps up with "..". "." and empty components are dropped.
std::optional<std::vector<std::string>> entry_components(std::string_view path) {
  if (path.empty() || path.front() == '/') return std::nullopt;
  std::vector<std::string> parts;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::nullopt;
    parts.emplace_back(part);
  }
  return parts;
}

fs::path join_under(const fs::path& root, const std::vector<std::string>& parts) {
  fs::path out = root;
  for (const auto& part : parts) out /= part;
  return out;
}

// A symlink stays inside when its target is relative, climbs with leading ".." no higher
// than the staging folder, and then only descends. A ".." after a name is refused: the
// name could itself be a symlink, which the kernel resolves before climbing.
bool symlink_stays_inside(const std::vector<std::string>& link_parts, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  std::size_t depth = link_parts.size() - 1;  // folders above the link inside the staging folder
  bool descended = false;
  while (!target.empty()) {
    const auto slash = target.find('/');
    const std::string_view part = target.substr(0, slash);
    target = slash == std::string_view::npos ? std::string_view{} : target.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (descended || depth == 0) return false;
      --depth;
    } else {
      descended = true;
    }
  }
  return true;
}

// Rewrites the entry's paths into the staging folder after checking them.
// Returns false (with `error`) for an entry that would land or point outside it.
bool place_entry(archive_entry* entry, const fs::path& staging, bool& skip, std::optional<AppError>& error) {
  skip = false;
  const char* raw_path = archive_entry_pathname(entry);
  const std::string path = raw_path ? raw_path : "";
  const auto parts = entry_components(path);
  if (!parts) {
    error = refused_entry("entry path leaves the extraction folder", path);
    return false;
  }

  const mode_t type = archive_entry_filetype(entry);
  const char* hardlink = archive_entry_hardlink(entry);
  if (parts->empty()) {
    // "./": the staging folder itself.
    if (type == AE_IFDIR && !hardlink) {
      skip = true;
      return true;
    }
    error = refused_entry("entry without a name", path);
    return false;
  }
  if (!hardlink && type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
    error = refused_entry("unsupported entry type", path);
    return false;
  }
  if (type == AE_IFLNK && !hardlink) {
    const char* target = archive_entry_symlink(entry);
    if (!target || !symlink_stays_inside(*parts, target)) {
      error = refused_entry("symlink points outside the extraction folder", path + " -> " + (target ? target : ""));
      return false;
    }
  }
  if (hardlink) {
    const auto link_parts = entry_components(hardlink);
    if (!link_parts || link_parts->empty()) {
      error = refused_entry("hard link points outside the extraction folder", path + " -> " + hardlink);
      return false;
    }
    const fs::path link_target = join_under(staging, *link_parts);
    struct stat st {};
    // A hard link to a symlink would copy a relative target to another folder depth.
    if (::lstat(link_target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      error = refused_entry("hard link target is not a file extracted before", path + " -> " + hardlink);
      return false;
    }
    archive_entry_copy_hardlink(entry, link_target.c_str());
  }
  archive_entry_copy_pathname(entry, join_under(staging, *parts).c_str());
  return true;
}

Result<void> copy_entry_data(archive* reader, archive* writer) {
  for (;;) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int r = archive_read_data_block(reader, &block, &size, &offset);
    if (r == ARCHIVE_EOF) return {};
    if (r < ARCHIVE_OK) return fail(archive_failure(reader));
    if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_OK) return fail(archive_failure(writer));
  }
}

// The archive's bytes as the tar reader sees them: a thread of its own reads the file and
// inflates the gzip stream into a ring of pieces while the tar reader parses and writes the
// pieces before them, as `pigz -dc | tar -x` overlap in their pipe. A file that does not
// start like gzip is passed on unchanged, and the tar reader judges it as it is.
class InflatingFeed {
 public:
  explicit InflatingFeed(int fd) : fd_(fd), ring_(kInflatedPieceBytes, kInflatedPieces), thread_([this] { run(); }) {}
  ~InflatingFeed() {
    ring_.cancel();
    thread_.join();
  }
  InflatingFeed(const InflatingFeed&) = delete;
  InflatingFeed& operator=(const InflatingFeed&) = delete;

  // libarchive's read callback: the next piece, valid until the next call.
  static la_ssize_t read_callback(archive* reader, void* self, const void** buffer) {
    return static_cast<InflatingFeed*>(self)->next_piece(reader, buffer);
  }

 private:
  // A data error, with no system error text (libarchive's own "misc" number).
  static constexpr int kFormatError = -1;
  static constexpr std::size_t kCompressedReadBytes = 128 * 1024;
  static constexpr std::size_t kInflatedPieceBytes = 256 * 1024;
  static constexpr std::size_t kInflatedPieces = 16;

  struct ZStream {
    z_stream stream{};
    bool initialised = false;
    ~ZStream() {
      if (initialised) inflateEnd(&stream);
    }
  };

  la_ssize_t next_piece(archive* reader, const void** buffer) {
    if (holding_) {
      ring_.release();
      holding_ = false;
    }
    const auto piece = ring_.next();
    if (!piece) {
      // The feed thread wrote its failure before closing the ring.
      if (failure_text_.empty()) return 0;
      archive_set_error(reader, failure_errno_, "%s", failure_text_.c_str());
      return ARCHIVE_FATAL;
    }
    holding_ = true;
    *buffer = piece->data;
    return static_cast<la_ssize_t>(piece->size);
  }

  void run() {
    input_.resize(kCompressedReadBytes);
    if (fill_input() && is_gzip_start()) {
      inflate_all();
    } else if (failure_text_.empty()) {
      pass_through();
    }
    ring_.close();
  }

  void fail_with(int error_number, std::string text) {
    failure_errno_ = error_number;
    failure_text_ = std::move(text);
  }

  // Tops up the input so that at least two bytes are held when the file has them; false
  // after a read failure.
  bool fill_input() {
    if (input_start_ > 0) {
      std::memmove(input_.data(), input_.data() + input_start_, input_end_ - input_start_);
      input_end_ -= input_start_;
      input_start_ = 0;
    }
    while (!input_ended_ && input_end_ - input_start_ < 2) {
      const ssize_t n = read_some(fd_, input_.data() + input_end_, input_.size() - input_end_);
      if (n < 0) {
        fail_with(errno, "Error reading archive");
        return false;
      }
      if (n == 0) input_ended_ = true;
      input_end_ += static_cast<std::size_t>(n);
    }
    return true;
  }
  bool refill_if_empty() {
    if (input_end_ > input_start_ || input_ended_) return true;
    input_start_ = input_end_ = 0;
    const ssize_t n = read_some(fd_, input_.data(), input_.size());
    if (n < 0) {
      fail_with(errno, "Error reading archive");
      return false;
    }
    if (n == 0) input_ended_ = true;
    input_end_ = static_cast<std::size_t>(n);
    return true;
  }
  std::size_t held() const { return input_end_ - input_start_; }
  bool is_gzip_start() const {
    return held() >= 2 && static_cast<unsigned char>(input_[input_start_]) == 0x1f &&
           static_cast<unsigned char>(input_[input_start_ + 1]) == 0x8b;
  }

  void pass_through() {
    while (char* piece = ring_.acquire()) {
      std::size_t filled = 0;
      while (filled < kInflatedPieceBytes) {
        if (!refill_if_empty()) return;
        if (held() == 0) break;
        const std::size_t take = std::min(held(), kInflatedPieceBytes - filled);
        std::memcpy(piece + filled, input_.data() + input_start_, take);
        input_start_ += take;
        filled += take;
      }
      if (filled == 0) return;
      ring_.publish(filled);
      if (filled < kInflatedPieceBytes) return;
    }
  }

  // One or more gzip members, one after the other; bytes after the last member that do not
  // start another one are ignored, as the tar reader's own gzip support does.
  void inflate_all() {
    ZStream z;
    if (inflateInit2(&z.stream, 15 + 16) != Z_OK) {
      fail_with(ENOMEM, "Can't initialize gzip decompression");
      return;
    }
    z.initialised = true;
    bool member_ended = false;
    while (char* piece = ring_.acquire()) {
      z.stream.next_out = reinterpret_cast<Bytef*>(piece);
      z.stream.avail_out = static_cast<uInt>(kInflatedPieceBytes);
      bool finished = false;
      while (z.stream.avail_out > 0) {
        if (member_ended) {
          if (!fill_input()) return;
          if (!is_gzip_start()) {
            finished = true;
            break;
          }
          inflateReset(&z.stream);
          member_ended = false;
        }
        if (!refill_if_empty()) return;
        if (held() == 0) {
          fail_with(kFormatError, "truncated gzip input");
          return;
        }
        z.stream.next_in = reinterpret_cast<Bytef*>(input_.data() + input_start_);
        z.stream.avail_in = static_cast<uInt>(held());
        const int result = inflate(&z.stream, Z_NO_FLUSH);
        input_start_ = input_end_ - z.stream.avail_in;
        if (result == Z_STREAM_END) {
          member_ended = true;
        } else if (result != Z_OK && result != Z_BUF_ERROR) {
          fail_with(kFormatError, std::string("gzip decompression failed: ") +
                                            (z.stream.msg ? z.stream.msg : "invalid data"));
          return;
        }
      }
      const std::size_t produced = kInflatedPieceBytes - z.stream.avail_out;
      if (produced > 0) ring_.publish(produced);
      if (finished) return;
    }
  }

  const int fd_;
  std::vector<char> input_;
  std::size_t input_start_ = 0;
  std::size_t input_end_ = 0;
  bool input_ended_ = false;
  // Written by the feed thread before it closes the ring, read by the tar reader after.
  int failure_errno_ = 0;
  std::string failure_text_;
  bool holding_ = false;  // the tar reader holds a piece
  PieceRing ring_;
  std::thread thread_;
};

Result<void> unpack_into(int archive_fd, const fs::path& staging) {
  ArchiveReader reader(archive_read_new());
  ArchiveDiskWriter writer(archive_write_disk_new());
  if (!reader || !writer) return fail(provision_io_error_errno(kExtractContext, ENOMEM));
  archive_read_support_format_tar(reader.get());
  // No SECURE_NOABSOLUTEPATHS: every path is made absolute under the staging folder
  // after place_entry has checked it. Modes keep the umask and lose set-id bits.
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  // Declared after the reader and writer, so that it stops before they are freed.
  InflatingFeed feed(archive_fd);
  if (archive_read_open2(reader.get(), &feed, nullptr, &InflatingFeed::read_callback, nullptr, nullptr) <
      ARCHIVE_OK) {
    return fail(archive_failure(reader.get()));
  }

  for (;;) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_OK) return fail(archive_failure(reader.get()));
    bool skip = false;
    std::optional<AppError> refused;
    if (!place_entry(entry, staging, skip, refused)) return fail(std::move(*refused));
    if (skip) {
      if (archive_read_data_skip(reader.get()) < ARCHIVE_OK) return fail(archive_failure(reader.get()));
      continue;
    }
    if (archive_write_header(writer.get(), entry) < ARCHIVE_OK) return fail(archive_failure(writer.get()));
    if (auto copied = copy_entry_data(reader.get(), writer.get()); !copied) return copied;
    if (archive_write_finish_entry(writer.get()) < ARCHIVE_OK) return fail(archive_failure(writer.get()));
  }
  // Closing applies the deferred folder times and modes; its failure is a failure too.
  if (archive_write_close(writer.get()) < ARCHIVE_OK) return fail(archive_failure(writer.get()));
  return {};
}

std::string staging_name_part(const fs::path& target_dir) {
  fs::path target = target_dir;
  while (!target.has_filename() && target.has_relative_path()) target = target.parent_path();
  const std::string name = target.filename().native();
  if (name.empty() || !is_valid_utf8(name)) return "base";
  return name;
}

}  // namespace

// ---- public: minisign ----

Result<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text) {
  std::array<std::uint8_t, 42> raw{};
  if (!decode_base64_exact(trim_ascii(text), raw)) return fail(std::string(kInvalidEncoding));
  if (raw[0] != 'E' || raw[1] != 'd') return fail(std::string(kUnsupportedAlgorithm));
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), raw.data() + 2, 8);
  std::memcpy(key.key.data(), raw.data() + 10, 32);
  return key;
}

Result<MinisignSignature, std::string> parse_minisign_signature(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
  }
  while (!lines.empty() && trim_ascii(lines.back()).empty()) lines.pop_back();
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) {
    return fail(std::string(kInvalidEncoding));
  }

  std::array<std::uint8_t, 74> raw{};
  if (!decode_base64_exact(trim_ascii(lines[1]), raw)) return fail(std::string(kInvalidEncoding));
  MinisignSignature sig;
  if (raw[0] == 'E' && raw[1] == 'D') {
    sig.prehashed = true;
  } else if (raw[0] == 'E' && raw[1] == 'd') {
    sig.prehashed = false;
  } else {
    return fail(std::string(kUnsupportedAlgorithm));
  }
  std::memcpy(sig.key_id.data(), raw.data() + 2, 8);
  std::memcpy(sig.signature.data(), raw.data() + 10, 64);
  sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  if (!decode_base64_exact(trim_ascii(lines[3]), sig.global_signature)) return fail(std::string(kInvalidEncoding));
  return sig;
}

// ---- public: verification ----

Result<void> check_base_public_key(std::string_view public_key) {
  if (trim_ascii(public_key).empty()) return fail(app_error_base_key_missing(std::string(kNoPublicKey)));
  if (auto key = parse_minisign_public_key(public_key); !key) {
    return fail(app_error_base_key_missing(std::string(kKeyParseFailed) + key.error()));
  }
  return {};
}

Result<void> verify_archive_signature(const fs::path& archive, std::string_view signature_text,
                                      std::string_view public_key) {
  return verify_base_archive(archive, signature_text, std::nullopt, public_key);
}

Result<void> verify_archive_sha256(const fs::path& archive, std::string_view checksum_text) {
  const auto expected = expected_digest(checksum_text);
  if (!expected) return {};
  UniqueFd fd = open_for_reading(archive);
  if (!fd) return fail(app_error_base_extract_failed("sha256 대상 열기 실패: " + os_error_text(errno)));
  Sha256 sha;
  const int read_error = read_file_pieces(fd.get(), [&](const char* data, std::size_t size) { sha.update(data, size); });
  if (read_error) return fail(app_error_base_extract_failed("sha256 읽기 실패: " + os_error_text(read_error)));
  return compare_digest(*expected, sha.finish_hex());
}

Result<void> verify_base_archive(const fs::path& archive, std::string_view signature_text,
                                 const std::optional<std::string>& checksum_text, std::string_view public_key) {
  ensure_sodium();
  auto check = start_signature_check(signature_text, public_key);
  if (!check) return fail(std::move(check).error());
  const auto expected = checksum_text ? expected_digest(*checksum_text) : std::nullopt;

  UniqueFd fd = open_for_reading(archive);
  if (!fd) return fail(app_error_base_extract_failed("검증 대상 열기 실패: " + os_error_text(errno)));

  // BLAKE2b, the slower hash, has a thread of its own and does nothing else; this thread
  // reads ahead and, when a digest is expected, hashes SHA-256 from the same piece.
  Blake2b512 blake;
  std::optional<Sha256> sha;
  if (expected) sha.emplace();
  int read_error = 0;
  {
    PieceRing ring(kHashBlockBytes, kHashRingPieces);
    std::thread blake_thread([&] {
      while (const auto piece = ring.next()) {
        blake.update(piece->data, piece->size);
        ring.release();
      }
    });
    while (char* piece = ring.acquire()) {
      const ssize_t n = read_some(fd.get(), piece, kHashBlockBytes);
      if (n <= 0) {
        if (n < 0) read_error = errno;
        break;
      }
      if (sha) sha->update(piece, static_cast<std::size_t>(n));
      ring.publish(static_cast<std::size_t>(n));
    }
    ring.close();
    blake_thread.join();
  }
  if (read_error) return fail(app_error_base_extract_failed("검증 중 읽기 실패: " + os_error_text(read_error)));

  if (auto verified = finish_signature_check(*check, blake.finish()); !verified) return verified;
  if (expected) return compare_digest(*expected, sha->finish_hex());
  return {};
}

// ---- public: extraction ----

fs::path staging_dir_for(const fs::path& target_dir, std::uint64_t counter) {
  const fs::path parent = target_parent_folder(target_dir).value_or(fs::path());
  std::string name = ".";
  name += staging_name_part(target_dir);
  name += ".staging.";
  name += std::to_string(::getpid());
  name += '.';
  name += std::to_string(counter);
  return parent / name;
}

std::uint64_t next_staging_counter() { return g_staging_counter.load(); }

Result<void> extract_base_archive(const fs::path& archive, const fs::path& target_dir) {
  const auto parent = target_parent_folder(target_dir);
  if (!parent) return fail(app_error_base_extract_failed("target_dir에 부모 경로가 없습니다: " + target_dir.string()));

  std::error_code ec;
  fs::create_directories(*parent, ec);
  if (ec) return fail(provision_io_error("appdata base root 생성", ec));

  // libarchive refuses to write through a symlinked ancestor: work in the resolved folder.
  fs::path real_parent = fs::canonical(*parent, ec);
  if (ec) real_parent = *parent;
  fs::path target_name = target_dir;
  while (!target_name.has_filename() && target_name.has_relative_path()) target_name = target_name.parent_path();
  const fs::path target = real_parent / target_name.filename();
  const fs::path staging = real_parent / staging_dir_for(target_dir, g_staging_counter.fetch_add(1)).filename();

  fs::remove_all(staging, ec);

  UniqueFd fd = open_for_reading(archive);
  if (!fd) return fail(app_error_base_extract_failed("아카이브 열기 실패: " + os_error_text(errno)));

  const auto discard_staging = [&] {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
  };
  fs::create_directory(staging, ec);
  if (ec) {
    discard_staging();
    return fail(provision_io_error(kExtractContext, ec));
  }
  if (auto unpacked = unpack_into(fd.get(), staging); !unpacked) {
    discard_staging();
    return unpacked;
  }

  fs::remove_all(target, ec);
  fs::rename(staging, target, ec);
  if (ec) {
    const int rename_error = ec.value();
    discard_staging();
    return fail(app_error_base_extract_failed("base 디렉터리 확정(rename) 실패: " + os_error_text(rename_error)));
  }
  return {};
}

}  // namespace qv
