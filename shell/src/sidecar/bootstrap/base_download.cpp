/*
 * Downloads the base archive into a partial file that outlives a failed pass, so that a later pass
 * can ask for just the missing bytes. Preparation builds the paths, clears leftovers, checks free
 * space and creates the client; each pass then streams one reply through a sink that chooses
 * between appending and starting over. The partial file and the companion holding its entity tag
 * are the state carried between passes, and the tag has to belong to the bytes beside it. Failures
 * are sorted into secure-connection, disk-space, download and extraction errors.
 */
#include "sidecar/bootstrap/base_download.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>
#include <vector>

#include "lib/env_file.h"
#include "lib/os_error.h"
#include "lib/unique_fd.h"
#include "lib/utf8.h"

namespace qv {
namespace fs = std::filesystem;
namespace {

// These three pieces both build the partial file's name and let the cleanup recognise leftovers.
// Changing one would leave files under the old name behind for good.
constexpr std::string_view kPartialPrefix = ".sidecar-base-";
constexpr std::string_view kPartialSuffix = ".tar.gz.partial";
constexpr std::string_view kEtagSuffix = ".etag";
// The body arrives in transport-sized pieces (~16 KiB); writes go to disk in larger ones.
constexpr std::size_t kWriteBufferBytes = 1 << 20;

bool is_2xx(long status) { return status >= 200 && status < 300; }

// The client's text for a status, the same wherever a refused status is reported.
std::string status_text(long status) {
  const std::string_view reason = http_reason_phrase(status);
  return std::to_string(status) + " " + (reason.empty() ? std::string("<unknown status code>") : std::string(reason));
}

AppError http_status_error(const std::string& url, long status) {
  return app_error_base_download_failed(url + " HTTP 오류: " + status_text(status));
}

// Nothing means the size could not be read, usually because the file does not exist; the
// error_code overload keeps that from throwing.
std::optional<std::uint64_t> file_size_of(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  return size;
}

// The saved entity tag: the companion's text without surrounding white space; nothing
// when it is unreadable, not UTF-8, empty, or not usable as a header value.
std::optional<std::string> read_saved_tag(const fs::path& etag_path) {
  std::ifstream in(etag_path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || !is_valid_utf8(text)) return std::nullopt;
  const std::string_view tag = trim_unicode_whitespace(text);
  // The tag goes back into a request header: a tampered companion must not add header lines.
  if (tag.empty() || !is_usable_header_text(tag)) return std::nullopt;
  return std::string(tag);
}

void write_companion(const fs::path& etag_path, const std::optional<std::string>& tag) {
  std::error_code ec;
  if (!tag) {
    // Without a new tag the old companion has to go, or the next resume would present the tag of a
    // different archive for these bytes.
    fs::remove(etag_path, ec);
    return;
  }
  std::ofstream out(etag_path, std::ios::binary | std::ios::trunc);
  out << *tag;  // a failure here only costs the next resume
}

// Appends to the partial file through a buffer; every failure is a provisioning error.
class PartialFileWriter {
 public:
  // The buffer never grows past the reserved size: write() flushes before it would, so inserting
  // does not reallocate.
  explicit PartialFileWriter(UniqueFd fd) : fd_(std::move(fd)) { buffer_.reserve(kWriteBufferBytes); }

  Result<void> write(const char* data, std::size_t size) {
    // With 1,040,000 bytes held, a 16,384-byte piece would exceed 1,048,576, so the held bytes go
    // out first and the piece starts a new buffer. Flushing before the direct write below also
    // keeps the bytes in order.
    if (buffer_.size() + size > kWriteBufferBytes) {
      if (auto flushed = flush(); !flushed) return flushed;
    }
    if (size >= kWriteBufferBytes) return write_all(data, size);
    buffer_.insert(buffer_.end(), data, data + size);
    return {};
  }

  // Must be called at the end, since destroying the writer does not write out what is buffered.
  Result<void> flush() {
    if (buffer_.empty()) return {};
    auto written = write_all(buffer_.data(), buffer_.size());
    // Cleared even after a failed write, so that a later flush cannot write the same bytes twice.
    // That later flush then reports success, which is why the sink keeps the first error itself.
    buffer_.clear();
    return written;
  }

 private:
  Result<void> write_all(const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t n = ::write(fd_.get(), data, size);
      if (n < 0) {
        // Interrupted before anything was written: the same range is tried again. A short write
        // instead moves `data` forward and the loop sends the rest.
        if (errno == EINTR) continue;
        return fail(provision_io_error_errno("다운로드 쓰기", errno));
      }
      // Without this exit, a write that makes no progress would loop forever.
      if (n == 0) return fail(provision_io_error_text("다운로드 쓰기", 0, "failed to write whole buffer"));
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return {};
  }

  UniqueFd fd_;
  std::vector<char> buffer_;
};

// Receives the archive reply: decides between append and restart from the status line,
// then writes the body chunk by chunk and publishes the progress.
class ArchiveSink final : public BodySink {
 public:
  // The plan and the sender are held by reference and must outlive the sink. `offset` is the
  // partial file's size before the request.
  ArchiveSink(const BaseDownloadPlan& plan, std::uint64_t offset, const StatusChannel::Sender& status_tx)
      : plan_(plan), offset_(offset), status_tx_(status_tx) {}

  bool on_head(const ResponseHead& head) override {
    // Stored before any refusal, so the caller can still tell a refused status from a connection
    // that never produced a reply.
    status_ = head.status;
    if (!is_2xx(head.status)) {
      // A 416 reply states the archive's real size here, which the caller compares with the
      // partial file.
      content_range_ = head.header("Content-Range");
      return false;  // the error body is of no use
    }
    // 206 continues the existing file. The total must come from Content-Range, because
    // Content-Length covers just the rest: a 850 MB archive resumed at 300 MB announces 550 MB.
    if (head.status == 206) {
      const auto range = head.header("Content-Range");
      if (range && is_usable_header_text(*range)) total_ = parse_content_range_total(*range);
      // No O_CREAT: the bytes before the offset must already be there, so a file that has vanished
      // is an error and not a fresh start.
      UniqueFd fd(::open(plan_.partial_path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
      if (!fd) return abort_with(provision_io_error_errno("partial 이어쓰기 열기", errno));
      writer_.emplace(std::move(fd));
      count_ = offset_;
    } else {
      // Any other 2xx status brings the whole archive, even if a range was asked for, so the file
      // is truncated and counting starts at zero.
      total_ = head.content_length();
      std::optional<std::string> tag = head.header("ETag");
      // Dropping an unusable tag removes the companion as well; a later pass then has nothing to
      // resume with and downloads from the start.
      if (tag && !is_usable_header_text(*tag)) tag.reset();
      write_companion(plan_.etag_path, tag);
      UniqueFd fd(::open(plan_.partial_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
      if (!fd) return abort_with(provision_io_error_errno("partial 생성", errno));
      writer_.emplace(std::move(fd));
      count_ = 0;
    }
    // Sent before the first chunk so that receivers learn the starting count and the total at
    // once.
    publish();
    return true;
  }

  bool on_data(const char* data, std::size_t size) override {
    if (size == 0) return true;
    // writer_ is set by an accepted head, so on_head must have returned true before any data
    // arrives.
    if (auto written = writer_->write(data, size); !written) return abort_with(std::move(written).error());
    // Counts bytes received, including those still in the buffer; the file on disk can lag behind
    // until the next flush.
    count_ += size;
    publish();
    return true;
  }

  // Writes out what is still buffered; the partial file then holds every byte received.
  Result<void> finish() { return writer_ ? writer_->flush() : Result<void>{}; }

  long status() const { return status_; }
  const std::optional<std::string>& content_range() const { return content_range_; }
  std::optional<AppError>& failure() { return failure_; }

 private:
  // The callbacks can return nothing but a bool, so the reason waits here until the caller asks
  // for it after the stream ends.
  bool abort_with(AppError error) {
    failure_ = std::move(error);
    return false;
  }
  void publish() const { status_tx_.send(ProvisionDownloading{count_, total_}); }

  const BaseDownloadPlan& plan_;
  const std::uint64_t offset_;
  const StatusChannel::Sender& status_tx_;
  long status_ = 0;
  std::optional<std::string> content_range_;
  // Stays empty when the server gives no usable size; progress is then published without a total.
  std::optional<std::uint64_t> total_;
  std::uint64_t count_ = 0;
  std::optional<PartialFileWriter> writer_;
  std::optional<AppError> failure_;
};

// Collects a small text reply; refuses the body of a non-2xx status.
class TextSink final : public BodySink {
 public:
  bool on_head(const ResponseHead& head) override {
    status_ = head.status;
    return is_2xx(head.status);
  }
  bool on_data(const char* data, std::size_t size) override {
    body_.append(data, size);
    return true;
  }
  long status() const { return status_; }
  std::string& body() { return body_; }

 private:
  long status_ = 0;
  std::string body_;
};

// Changes ASCII letters alone, so the bytes of Korean or other UTF-8 text pass through intact,
// whatever the locale.
std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The toolkit sets the process locale from the environment, so printf could write "1,5";
// to_chars always writes a point.
std::string one_decimal_gb(std::uint64_t bytes) {
  // Large enough for any input: the greatest 64-bit value gives "18446744073.7", 13 characters.
  // 1,900,000,000 bytes give "1.9".
  char text[32];
  const auto written = std::to_chars(std::begin(text), std::end(text), static_cast<double>(bytes) / 1'000'000'000.0,
                                     std::chars_format::fixed, 1);
  return std::string(text, written.ptr);
}

}  // namespace

Result<BaseDownloadPlan> make_base_download_plan(const std::string& required_version, const fs::path& target_dir,
                                                 std::string_view download_url, std::string_view public_key) {
  BaseDownloadPlan plan;
  std::string_view base = download_url;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  plan.base_url = std::string(base);
  plan.version = required_version;
  plan.target_dir = target_dir;
  plan.public_key = std::string(public_key);
  // Version "1.2" gives "/1.2/sidecar-base-1.2.tar.gz" after the base URL; the signature and
  // checksum addresses add their suffix to that. With the trailing slashes gone, the join cannot
  // double one.
  plan.archive_url = plan.base_url + "/" + required_version + "/sidecar-base-" + required_version + ".tar.gz";
  plan.signature_url = plan.archive_url + ".minisig";
  plan.checksum_url = plan.archive_url + ".sha256";
  // The partial file lives beside the version folder, not in it, so a target without a parent has
  // no place for it.
  const auto parent = target_parent_folder(target_dir);
  if (!parent) {
    return fail(app_error_base_extract_failed("target_dir에 부모 경로가 없습니다: " + target_dir.string()));
  }
  plan.partial_path = *parent / (std::string(kPartialPrefix) + required_version + std::string(kPartialSuffix));
  plan.etag_path = etag_path_for(plan.partial_path);
  return plan;
}

Result<PreparedBaseDownload> prepare_base_download(const std::string& required_version, const fs::path& target_dir,
                                                   std::string_view download_url, std::string_view public_key,
                                                   std::chrono::seconds idle_timeout) {
  auto plan = make_base_download_plan(required_version, target_dir, download_url, public_key);
  if (!plan) return fail(std::move(plan).error());
  const fs::path base_root = plan->partial_path.parent_path();

  std::error_code ec;
  // Comes first because the free-space query needs a path that exists.
  fs::create_directories(base_root, ec);
  if (ec) return fail(provision_io_error("appdata base root 생성", ec));

  // Runs before the space check so that room taken by other versions' leftovers already counts as
  // free.
  remove_stale_partials(base_root, required_version);

  // Bytes already in the partial file have been taken out of the free space, so they are not
  // demanded a second time.
  const std::uint64_t required = required_install_space(file_size_of(plan->partial_path));
  // If the volume cannot be queried, the check is skipped and preparation goes on.
  if (auto free_bytes = query_volume_free_space(base_root)) {
    if (auto enough = check_free_space(required, *free_bytes); !enough) return fail(std::move(enough).error());
  }

  auto client = build_download_client(idle_timeout);
  if (!client) return fail(std::move(client).error());
  return PreparedBaseDownload{std::move(plan).value(), std::move(client).value()};
}

std::optional<fs::path> target_parent_folder(fs::path target) {
  while (!target.has_filename() && target.has_relative_path()) target = target.parent_path();
  // "/data/base/1.2/" first loses its trailing separator and then yields "/data/base". A root has
  // no relative part and stops here; a bare "1.2" passes but has an empty parent, refused below.
  if (!target.has_relative_path()) return std::nullopt;
  fs::path parent = target.parent_path();
  if (parent.empty()) return std::nullopt;
  return parent;
}

void remove_stale_partials(const fs::path& folder, const std::string& version) {
  const std::string keep_partial = std::string(kPartialPrefix) + version + std::string(kPartialSuffix);
  const std::string keep_etag = keep_partial + std::string(kEtagSuffix);
  const std::string etag_suffix = std::string(kPartialSuffix) + std::string(kEtagSuffix);

  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  // increment(ec) replaces ++, which would throw on a read error and break the promise not to
  // fail.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return;
    // Lossy decoding is for comparing names only; the deletion uses the path's own bytes, so an
    // odd name still reaches the right file.
    const std::string name = decode_utf8_lossy(it->path().filename().native());
    // Both affixes are required, so version folders and unrelated files in the same place are left
    // alone.
    const bool ours = name.starts_with(kPartialPrefix) && (name.ends_with(kPartialSuffix) || name.ends_with(etag_suffix));
    if (!ours || name == keep_partial || name == keep_etag) continue;
    ::unlink(it->path().c_str());  // a file only; a failure is left for the next run
  }
}

Result<std::uint64_t, std::error_code> query_volume_free_space(const fs::path& path) {
  std::error_code ec;
  const fs::space_info info = fs::space(path, ec);
  if (ec) return fail(ec);
  return static_cast<std::uint64_t>(info.available);
}

std::uint64_t required_install_space(std::optional<std::uint64_t> partial_size) {
  if (!partial_size) return kBaseInstallReserveBytes + kBaseArchiveExpectedBytes;
  // Guards the unsigned subtraction below, which would wrap for a partial file larger than
  // expected. With 300 MB present, the result is 1.9 GB + 550 MB = 2.45 GB.
  if (*partial_size > kBaseArchiveExpectedBytes) return kBaseInstallReserveBytes;
  return kBaseInstallReserveBytes + (kBaseArchiveExpectedBytes - *partial_size);
}

Result<void> check_free_space(std::uint64_t required, std::uint64_t free_bytes) {
  if (free_bytes >= required) return {};
  return fail(app_error_base_disk_insufficient("처리 엔진 설치에 약 " + one_decimal_gb(required) +
                                               "GB의 여유 공간이 필요하지만 현재 " + one_decimal_gb(free_bytes) +
                                               "GB만 사용할 수 있습니다. 공간을 확보한 뒤 다시 시도해 주세요."));
}

Result<HttpClient> build_download_client(std::chrono::seconds idle_timeout) {
  HttpClientConfig config;
  config.connect_timeout = kDownloadConnectTimeout;
  config.low_speed_time = idle_timeout;
  // With a floor of one byte, the idle timeout ends a transfer that has stalled, not one that is
  // merely slow.
  config.low_speed_bytes = 1;
  return HttpClient(config);
}

Result<bool> download_partial_archive(const BaseDownloadPlan& plan, const HttpClient& client, bool restarted,
                                      const StatusChannel::Sender& status_tx) {
  // Removing file and tag together leaves an offset of zero and no range, so this pass fetches the
  // whole archive.
  if (restarted) remove_partial_download(plan.partial_path);

  // Measured on disk and not remembered, so it also holds after a crash or a write that ended
  // midway.
  const std::uint64_t offset = file_size_of(plan.partial_path).value_or(0);
  const std::optional<std::string> saved_tag = read_saved_tag(plan.etag_path);
  // Bytes without a tag cannot be matched to the server's archive, and a tag without bytes has
  // nothing to continue; either case asks for the full file.
  const bool ask_range = saved_tag && offset > 0;

  HttpRequest request;
  request.url = plan.archive_url;
  request.decode_content = false;  // the partial file holds the archive's own bytes
  if (ask_range) {
    // Offsets count from zero: with 300 bytes on disk, 0 to 299 are present and "bytes=300-" asks
    // for the first missing one.
    request.headers.emplace_back("Range", "bytes=" + std::to_string(offset) + "-");
    // Makes the range conditional: if the archive has changed, the server answers 200 with the
    // full body and the sink starts over, so old and new bytes are not mixed.
    request.headers.emplace_back("If-Range", *saved_tag);
  }

  ArchiveSink sink(plan, offset, status_tx);
  auto head = client.stream(request, sink);
  // Flushed even when the stream failed, so that the bytes received before a broken connection
  // serve the next resume.
  auto flushed = sink.finish();
  // Checked first because a local write error also stops the stream, whose own error would hide
  // the real cause.
  if (sink.failure()) return fail(std::move(*sink.failure()));

  // Zero means no reply head arrived. A refused status is reported ahead of the stream error,
  // which may merely reflect that the sink declined the body.
  if (sink.status() != 0 && !is_2xx(sink.status())) {
    if (sink.status() == 416 && ask_range) {
      const auto& range = sink.content_range();
      const auto total = range && is_usable_header_text(*range) ? parse_content_range_total(*range) : std::nullopt;
      if (total && *total == offset) {
        // The partial file already holds the whole archive: go on to its checks.
        status_tx.send(ProvisionDownloading{offset, total});
        return true;
      }
      // The server cannot continue this file; start over on the next attempt.
      remove_partial_download(plan.partial_path);
    }
    // Also reached after dropping the partial file: this pass still fails, and it is the next one
    // that starts from zero.
    return fail(http_status_error(plan.archive_url, sink.status()));
  }
  // Covers connections that never got a reply and bodies that broke off after a good status.
  if (!head) return fail(classify_download_error(plan.archive_url, head.error()));
  if (!flushed) return fail(std::move(flushed).error());
  return head->status == 206;
}

Result<std::string> fetch_provision_text(const HttpClient& client, const std::string& url) {
  HttpRequest request;
  request.url = url;
  TextSink sink;
  auto head = client.stream(request, sink);
  if (sink.status() != 0 && !is_2xx(sink.status())) return fail(http_status_error(url, sink.status()));
  if (!head) {
    const HttpError& error = head.error();
    // A body that breaks off gets its own message and skips the word search for secure-connection
    // trouble, since a reply had already begun.
    if (error.kind == HttpError::Kind::Body) {
      return fail(app_error_base_download_failed(url + " 본문 읽기 실패: " + error.to_string()));
    }
    return fail(classify_download_error(url, error));
  }
  return decode_utf8_lossy(sink.body());
}

void remove_partial_download(const fs::path& partial_path) {
  std::error_code ec;
  // The file goes before its tag: if the second removal fails, the leftover tag does no harm, as
  // an offset of zero asks for no range.
  fs::remove(partial_path, ec);
  fs::remove(etag_path_for(partial_path), ec);
}

// Appends to the whole name, so ".partial" stays in it and the cleanup can match both suffixes
// together.
fs::path etag_path_for(const fs::path& path) { return fs::path(path.native() + std::string(kEtagSuffix)); }

std::optional<std::uint64_t> parse_content_range_total(std::string_view value) {
  // Takes what follows the last slash; a value without a slash is read as a bare number.
  if (const auto slash = value.rfind('/'); slash != std::string_view::npos) value.remove_prefix(slash + 1);
  if (!is_valid_utf8(value)) return std::nullopt;
  value = trim_unicode_whitespace(value);
  // One leading plus is accepted: "+5" gives 5, while "++5" fails at the second sign.
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t total = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying. At 1844674407370955161 a next digit of 5 still fits and gives
    // exactly UINT64_MAX, while 6 is refused.
    if (total > (UINT64_MAX - digit) / 10) return std::nullopt;
    total = total * 10 + digit;
  }
  return total;
}

bool is_usable_header_text(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    // The cast keeps bytes from 0x80 up from turning negative where char is signed. Line breaks,
    // other control bytes and non-ASCII text fail the test.
    const auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b <= 0x7E);
  });
}

AppError classify_download_error(const std::string& url, const HttpError& error) {
  // Entries must be lower case, because the searched text is lowered first. The space in "cert "
  // keeps words such as "certain" from matching.
  static constexpr std::array<std::string_view, 11> kSecureConnectionWords = {
      "certificate", "cert ",        "tls",         "ssl",          "handshake",         "self-signed",
      "self signed", "proxy",        "unknown issuer", "unknownissuer", "invalidcertificate"};
  // Kept in its original case for the message; the detail helps choose the kind of error but is
  // not shown.
  const std::string own_text = error.to_string();
  std::string full_text = own_text;
  if (!error.detail.empty()) full_text += " " + error.detail;
  full_text = lower_ascii(std::move(full_text));
  const bool secure_connection = std::any_of(kSecureConnectionWords.begin(), kSecureConnectionWords.end(),
                                             [&](std::string_view word) { return full_text.find(word) != std::string::npos; });
  if (secure_connection) {
    return app_error_base_tls_failed(url + " 보안 연결 실패(사내 CA·프록시·백신 SSL 검사 가능성): " + own_text);
  }
  return app_error_base_download_failed(url + " 요청 실패: " + own_text);
}

bool is_disk_full_os_error(int code) {
#ifdef _WIN32
  const auto& codes = kWindowsDiskFullCodes;
#else
  const auto& codes = kPosixDiskFullCodes;
#endif
  return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

AppError provision_io_error_text(std::string_view context, int error_number, std::string_view text) {
  // Zero stands for "no system code" and so can never count as a full disk.
  if (error_number > 0 && is_disk_full_os_error(error_number)) {
    return app_error_base_disk_insufficient(std::string(context) + " 중 디스크 공간이 부족합니다: " + std::string(text));
  }
  return app_error_base_extract_failed(std::string(context) + " 실패: " + std::string(text));
}

AppError provision_io_error_errno(std::string_view context, int error_number) {
  return provision_io_error_text(context, error_number, os_error_text(error_number));
}

AppError provision_io_error(std::string_view context, const std::error_code& error) {
  const bool os_code = error.category() == std::generic_category() || error.category() == std::system_category();
  if (os_code) return provision_io_error_errno(context, error.value());
  // Codes of other categories have their own numbering, so a 28 there need not mean a full disk;
  // passing 0 keeps it from being read as one.
  return provision_io_error_text(context, 0, error.message());
}

}  // namespace qv
