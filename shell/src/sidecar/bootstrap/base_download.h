// Resumable download of the base archive into a partial file beside the version folders,
// the free-space check before it, the small signature/checksum fetches, and the mapping of
// download and file-system failures to AppError.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "lib/app_error.h"
#include "lib/http_client.h"
#include "lib/result.h"
#include "sidecar/bootstrap/base_provision_status.h"

namespace qv {

// Figures of the free-space check: the archive's expected size and what the installed
// base plus verification need beside it.
inline constexpr std::uint64_t kBaseArchiveExpectedBytes = 850'000'000;
inline constexpr std::uint64_t kBaseInstallReserveBytes = 1'900'000'000;
inline constexpr std::chrono::seconds kDownloadConnectTimeout{10};
// A pass that receives nothing for this long ends with an error instead of hanging
// (a stuck task would keep every retry away).
inline constexpr std::chrono::seconds kDownloadIdleTimeout{30};

struct BaseDownloadPlan {
  std::string base_url;  // built-in URL, trailing "/" removed
  std::string version;
  std::filesystem::path target_dir;
  std::string public_key;  // minisign public key line (base64)
  std::string archive_url;
  std::string signature_url;
  std::string checksum_url;
  std::filesystem::path partial_path;
  std::filesystem::path etag_path;
};

struct PreparedBaseDownload {
  BaseDownloadPlan plan;
  HttpClient client;  // serves every request of one provisioning run
};

// Builds the plan, creates the base root, removes stale partial files, checks free space
// and builds the download client. `download_url` and `public_key` are the build settings
// qv::build::kBaseDownloadUrl / kBasePublicKey (tests pass their own).
Result<PreparedBaseDownload> prepare_base_download(const std::string& required_version,
                                                   const std::filesystem::path& target_dir,
                                                   std::string_view download_url, std::string_view public_key,
                                                   std::chrono::seconds idle_timeout = kDownloadIdleTimeout);

// The plan alone (URLs and paths), without touching the disk.
Result<BaseDownloadPlan> make_base_download_plan(const std::string& required_version,
                                                 const std::filesystem::path& target_dir,
                                                 std::string_view download_url, std::string_view public_key);

// The folder that holds `target` (trailing separators ignored); nothing for a bare name or a root.
std::optional<std::filesystem::path> target_parent_folder(std::filesystem::path target);

// Deletes partial downloads (and companions) of other versions in `folder`. Never fails.
void remove_stale_partials(const std::filesystem::path& folder, const std::string& version);

// Bytes available to this process on the volume of `path`.
Result<std::uint64_t, std::error_code> query_volume_free_space(const std::filesystem::path& path);

// Space the install needs given the partial file's size (nullopt: no partial file).
std::uint64_t required_install_space(std::optional<std::uint64_t> partial_size);
// BASE_DISK_INSUFFICIENT with the one-decimal GB message when `free_bytes < required`.
Result<void> check_free_space(std::uint64_t required, std::uint64_t free_bytes);

// Connect timeout 10 s, no whole-request timeout, idle timeout `idle_timeout`.
Result<HttpClient> build_download_client(std::chrono::seconds idle_timeout = kDownloadIdleTimeout);

// One download pass into plan.partial_path; resumes with Range/If-Range when a non-empty
// partial file and a saved tag exist. Publishes downloading after the reply and after every
// chunk. Returns true when earlier bytes were kept (206, or a 416 confirming that the
// partial file already holds the whole archive).
Result<bool> download_partial_archive(const BaseDownloadPlan& plan, const HttpClient& client, bool restarted,
                                      const StatusChannel::Sender& status_tx);

// GET of a small text file (signature, checksum), decoded as UTF-8 with U+FFFD replacement.
Result<std::string> fetch_provision_text(const HttpClient& client, const std::string& url);

// Deletes the partial file, then its companion; ignores every failure.
void remove_partial_download(const std::filesystem::path& partial_path);

std::filesystem::path etag_path_for(const std::filesystem::path& path);

// Total of a Content-Range value ("bytes 0-9/1000" → 1000); nullopt for "*" or junk.
std::optional<std::uint64_t> parse_content_range_total(std::string_view value);

// Header text usable as-is: every byte a tab or 0x20..0x7E (empty counts).
bool is_usable_header_text(std::string_view value);

// BASE_TLS_FAILED when the error's text or its cause names a certificate/TLS/proxy
// problem, otherwise BASE_DOWNLOAD_FAILED "… 요청 실패: …".
AppError classify_download_error(const std::string& url, const HttpError& error);

// Operating-system error codes that mean "disk full" on each platform.
inline constexpr int kPosixDiskFullCodes[] = {28};         // ENOSPC
inline constexpr int kWindowsDiskFullCodes[] = {39, 112};  // ERROR_HANDLE_DISK_FULL, ERROR_DISK_FULL
bool is_disk_full_os_error(int code);

// BASE_DISK_INSUFFICIENT "{context} 중 디스크 공간이 부족합니다: {text}" for a disk-full
// code, otherwise BASE_EXTRACT_FAILED "{context} 실패: {text}".
AppError provision_io_error(std::string_view context, const std::error_code& error);
AppError provision_io_error_errno(std::string_view context, int error_number);
// An error that has no OS code (e.g. a refused archive entry): always BASE_EXTRACT_FAILED,
// unless `error_number` is a disk-full code.
AppError provision_io_error_text(std::string_view context, int error_number, std::string_view text);

}  // namespace qv
