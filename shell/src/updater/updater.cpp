/*
 * Takes a release from manifest to installed folder in steps joined by a rid: check registers a
 * newer release under a new rid, download fills that entry with a verified package, and install
 * consumes the package and drops the entry. Network and disk work runs under the entry's own
 * mutex, while the map's mutex is held just for short lookups and changes. Locks are taken in the
 * order entry, install, map; keep to it when adding code, or two calls may deadlock.
 */
#include "updater/updater.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "lib/os_error.h"
#include "lib/unique_fd.h"
#include "updater/package_install.h"
#include "updater/package_verify.h"

namespace qv::updater {
namespace {

// A downloaded package: a file without a name (created, then unlinked at once), reached
// through its descriptor, so that nothing is left on disk however the process ends.
class TempPackage {
 public:
  static Result<std::unique_ptr<TempPackage>> create(const std::filesystem::path& dir) {
    // mkostemps overwrites the six X characters in place, so the pattern must be a writable
    // string. The 7 passed below is the length of ".tar.gz", which tells it where the X characters
    // end.
    std::string pattern = (dir / "quorvantix-update-XXXXXX.tar.gz").string();
    UniqueFd fd(::mkostemps(pattern.data(), 7, O_CLOEXEC));
    if (!fd) {
      return fail(updater_error(kDownloadFailed, "cannot create the download file: " + os_error_text(errno), true));
    }
    ::unlink(pattern.c_str());
    return std::make_unique<TempPackage>(std::move(fd));
  }

  explicit TempPackage(UniqueFd fd) : fd_(std::move(fd)) {}

  int fd() const { return fd_.get(); }
  // A path that opens this file for as long as the object lives.
  std::filesystem::path path() const { return "/proc/self/fd/" + std::to_string(fd_.get()); }

 private:
  // The sole owner of the file: closing it frees the disk space, since no name is left.
  UniqueFd fd_;
};

// Writes a 200 response's body to a file; refuses every other status.
class FileSink : public BodySink {
 public:
  explicit FileSink(int fd) : fd_(fd) {}
  // The status is stored before the verdict, so that download can report which answer was refused.
  bool on_head(const ResponseHead& head) override {
    status = head.status;
    return head.status == 200;
  }
  // write may take fewer bytes than asked, so the loop moves on by what was written: 5 of 8 bytes
  // leaves 3 for the next round. An interrupted call is repeated; another error is kept in
  // write_errno and ends the transfer.
  bool on_data(const char* data, std::size_t size) override {
    while (size > 0) {
      const ssize_t n = ::write(fd_, data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        write_errno = errno;
        return false;
      }
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }
  // Stays 0 until a response head arrives, which tells a failed connection from a refused answer.
  long status = 0;
  int write_errno = 0;

 private:
  int fd_;
};

std::string status_text(long status) {
  std::string text = "HTTP " + std::to_string(status);
  if (auto phrase = http_reason_phrase(status); !phrase.empty()) text += " " + std::string(phrase);
  return text;
}

}  // namespace

// One release found by check. It is held through shared_ptr, so a call still using it keeps it
// alive after install has removed it from the map.
struct Updater::Pending {
  ReleaseManifest manifest;
  PlatformRelease release;
  std::mutex mutex;  // one download or install of this release at a time
  std::unique_ptr<TempPackage> package;  // set once downloaded and verified
};

AppError updater_error(const char* code, std::string message, bool retryable) {
  return AppError{"updater", code, std::move(message), retryable};
}

// A missing date or body is written as an explicit null, so the page finds the same keys in each
// answer.
Json UpdateInfo::to_json() const {
  return Json{{"rid", rid},
              {"currentVersion", current_version},
              {"version", version},
              {"date", date ? Json(*date) : Json()},
              {"body", body ? Json(*body) : Json()},
              {"rawJson", raw_json}};
}

HttpClientConfig Updater::default_client_config() {
  HttpClientConfig config;
  config.connect_timeout = std::chrono::seconds(30);
  return config;
}

Updater::Updater(UpdaterConfig config, HttpClient client) : config_(std::move(config)), client_(std::move(client)) {}
Updater::~Updater() = default;

// The prefix match is case-sensitive, and `code` lets the caller name the step that failed. It is
// applied to the manifest address and to the package address taken from the manifest.
Result<void> Updater::check_transport(const std::string& url, const char* code) const {
  if (url.starts_with("https://")) return {};
  if (config_.allow_insecure_transport && url.starts_with("http://")) return {};
  return fail(updater_error(code, "refusing a non-HTTPS update URL: " + url));
}

Result<std::optional<UpdateInfo>> Updater::check() {
  if (auto ok = check_transport(config_.endpoint, kCheckFailed); !ok) return fail(std::move(ok).error());
  // Parsed before the request, so an unusable running version fails without network traffic.
  const auto current = SemVer::parse(config_.current_version);
  if (!current) return fail(updater_error(kCheckFailed, "the running version is not a semantic version"));

  HttpRequest request;
  request.url = config_.endpoint;
  request.headers = {{"Accept", "application/json"}};
  auto response = client_.send(request);
  if (!response) return fail(updater_error(kCheckFailed, response.error().with_cause(), true));
  if (response->status() == 204) return std::optional<UpdateInfo>();  // the host's "nothing new"
  if (response->status() != 200) {
    // A server error such as 503 is marked retryable; a 404 is not.
    return fail(updater_error(kCheckFailed, "the update manifest request answered " + status_text(response->status()),
                              response->status() >= 500));
  }
  auto manifest = parse_release_manifest(response->body);
  if (!manifest) return fail(updater_error(kCheckFailed, std::move(manifest).error()));
  // An equal or older release ends here, before its platform entry is looked at, so a missing
  // entry matters only for a newer one. The build part does not count: 1.2.0+5 is no update for
  // 1.2.0.
  if (compare(manifest->version, *current) <= 0) return std::optional<UpdateInfo>();

  auto release = manifest->platform(kPlatformTarget);
  if (!release) return fail(updater_error(kCheckFailed, std::move(release).error()));
  if (auto ok = check_transport(release->url, kCheckFailed); !ok) return fail(std::move(ok).error());

  // The entry is registered only after the address checks have passed, so download can use the
  // stored URL as it is.
  auto pending = std::make_shared<Pending>();
  pending->manifest = std::move(*manifest);
  pending->release = std::move(*release);
  UpdateInfo info;
  info.current_version = config_.current_version;
  info.version = pending->manifest.version_text;
  info.date = pending->manifest.pub_date;
  info.body = pending->manifest.notes;
  info.raw_json = pending->manifest.raw;
  {
    std::lock_guard lock(mutex_);
    // Each successful check that finds an update gets its own rid, even for the same release;
    // earlier rids stay valid.
    info.rid = next_rid_++;
    pending_[info.rid] = std::move(pending);
  }
  return std::optional<UpdateInfo>(std::move(info));
}

// Returns a shared owner, so the map's mutex is released before the long work starts.
Result<std::shared_ptr<Updater::Pending>> Updater::find(std::uint32_t rid) {
  std::lock_guard lock(mutex_);
  const auto it = pending_.find(rid);
  if (it == pending_.end()) return fail(updater_error(kUnknownUpdate, "no update with rid " + std::to_string(rid)));
  return it->second;
}

Result<void> Updater::download(std::uint32_t rid) {
  auto found = find(rid);
  if (!found) return fail(std::move(found).error());
  auto& pending = **found;
  std::lock_guard lock(pending.mutex);
  // Dropped first, so a failed repeat download leaves nothing for install to pick up.
  pending.package.reset();
  // A key that cannot verify anything would only refuse the package after the whole download.
  if (auto key = check_updater_public_key(config_.public_key); !key) {
    return fail(updater_error(kSignatureInvalid, "the update package was refused: " + std::move(key).error()));
  }

  auto package = TempPackage::create(config_.download_dir);
  if (!package) return fail(std::move(package).error());
  FileSink sink((*package)->fd());
  HttpRequest request;
  request.url = pending.release.url;
  auto head = client_.stream(request, sink);
  // The order picks the most telling cause: a full disk or a refused status also cuts the transfer
  // short, so both are tested before the general transport error.
  if (sink.write_errno != 0) {
    return fail(updater_error(kDownloadFailed, "cannot write the update package: " + os_error_text(sink.write_errno),
                              true));
  }
  if (sink.status != 0 && sink.status != 200) {
    return fail(updater_error(kDownloadFailed, "the update package request answered " + status_text(sink.status),
                              sink.status >= 500));
  }
  if (!head) return fail(updater_error(kDownloadFailed, head.error().with_cause(), true));

  // Opening the /proc path gives a new read position at the start of the file, although the writes
  // have moved the descriptor's own position to the end.
  auto verified = verify_package_signature((*package)->path(), pending.release.signature, config_.public_key);
  if (!verified) {
    return fail(updater_error(kSignatureInvalid, "the update package was refused: " + std::move(verified).error()));
  }
  // The one place that sets the package, reached only after the signature was accepted; install
  // relies on this and does not verify again.
  pending.package = std::move(*package);
  return {};
}

Result<void> Updater::install(std::uint32_t rid) {
  auto found = find(rid);
  if (!found) return fail(std::move(found).error());
  auto& pending = **found;
  std::lock_guard lock(pending.mutex);
  if (!pending.package) return fail(updater_error(kInstallFailed, "the update has not been downloaded"));
  // The entry's mutex covers one rid only; this one keeps two different rids from replacing the
  // same folder at once.
  std::lock_guard install_lock(install_mutex_);
  auto installed = install_update_package(pending.package->path(), config_.install_dir, config_.executable_name);
  // A failed install keeps the package and the entry, so install can be called again without
  // another download.
  if (!installed) return fail(std::move(installed).error());
  pending.package.reset();
  std::lock_guard map_lock(mutex_);
  // `found` still owns the entry here. Without it, the erase could destroy the mutex that `lock`
  // is holding. A second install that waited on that mutex then finds no package and fails.
  pending_.erase(rid);
  return {};
}

// The entry's mutex is released between the two steps; install looks the rid up again and checks
// for the package itself.
Result<void> Updater::download_and_install(std::uint32_t rid) {
  if (auto downloaded = download(rid); !downloaded) return downloaded;
  return install(rid);
}

}  // namespace qv::updater
