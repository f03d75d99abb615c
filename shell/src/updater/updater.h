// The self-updater: reads the release manifest, downloads the package of a newer release
// to a temporary file, verifies its minisign signature with the built-in updater key and
// only then installs it over the install folder (see package_install.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "lib/http_client.h"
#include "lib/json.h"
#include "lib/result.h"
#include "updater/release_manifest.h"

namespace qv::updater {

struct UpdaterConfig {
  std::string endpoint;          // the release manifest URL
  std::string public_key;        // base64 of a two-line minisign public key file
  std::string current_version;   // the running program's version
  std::filesystem::path install_dir;  // the folder the package replaces
  std::string executable_name = "quorvantix";  // must sit at the package's top level
  std::filesystem::path download_dir = std::filesystem::temp_directory_path();
  // Plain-HTTP endpoints and packages; only tests and automation runs set it.
  bool allow_insecure_transport = false;
};

// A newer release, as "plugin:updater|check" answers it.
struct UpdateInfo {
  std::uint32_t rid = 0;
  std::string current_version;
  std::string version;
  std::optional<std::string> date;
  std::optional<std::string> body;
  Json raw_json;

  Json to_json() const;  // {rid, currentVersion, version, date, body, rawJson}
};

// Failures carry stage "updater" and one of these codes.
inline constexpr const char* kCheckFailed = "UPDATE_CHECK_FAILED";
inline constexpr const char* kDownloadFailed = "UPDATE_DOWNLOAD_FAILED";
inline constexpr const char* kSignatureInvalid = "UPDATE_SIGNATURE_INVALID";
inline constexpr const char* kInstallFailed = "UPDATE_INSTALL_FAILED";
inline constexpr const char* kUnknownUpdate = "UPDATE_UNKNOWN";

AppError updater_error(const char* code, std::string message, bool retryable = false);

class Updater {
 public:
  explicit Updater(UpdaterConfig config, HttpClient client = HttpClient(default_client_config()));
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // Nothing when the manifest's release is not newer than the running version.
  Result<std::optional<UpdateInfo>> check();
  // Downloads the release's package and verifies its signature; a package that fails the
  // check is deleted and never reaches install.
  Result<void> download(std::uint32_t rid);
  // Installs a downloaded, verified package.
  Result<void> install(std::uint32_t rid);
  Result<void> download_and_install(std::uint32_t rid);

  static HttpClientConfig default_client_config();

 private:
  struct Pending;
  Result<std::shared_ptr<Pending>> find(std::uint32_t rid);
  Result<void> check_transport(const std::string& url, const char* code) const;

  UpdaterConfig config_;
  HttpClient client_;
  std::mutex mutex_;
  std::map<std::uint32_t, std::shared_ptr<Pending>> pending_;
  std::uint32_t next_rid_ = 1;
  std::mutex install_mutex_;  // one install at a time
};

}  // namespace qv::updater
