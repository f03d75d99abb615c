/*
 * Runs the updater from check to install against a local HTTP host, with packages packed by tar
 * and signed by the minisign CLI. A typical test makes a package, signs it, publishes a manifest
 * for it, then passes the rid found by check() to download() and install(). Keys and host are
 * shared by the suite, while the install and download folders are new for each test. Refusals are
 * judged by their error and also by the disk: the old install must still be there, with no stray
 * folder beside it.
 */
#include "updater/updater.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "update_fixture.h"

namespace qv::updater {
namespace {

using qv::testing::MinisignKeys;
using qv::testing::read_file;
using qv::testing::TempDir;
using qv::testing::UpdateHost;
using qv::testing::write_file;
namespace fs = std::filesystem;

class UpdaterTest : public ::testing::Test {
 protected:
  // Done once for the suite, because key generation and the host each start a process. The order
  // matters: the temporary folder holds everything else, and `www` has to exist before the host is
  // told to serve it.
  static void SetUpTestSuite() {
    shared_ = std::make_unique<TempDir>();
    release_keys_ = MinisignKeys::generate(shared_->path(), "release");
    other_keys_ = MinisignKeys::generate(shared_->path(), "other");
    fs::create_directories(www());
    host_ = std::make_unique<UpdateHost>(www(), shared_->path() / "requests.log");
  }
  // The host goes first, as it serves from the shared folder and logs into it.
  static void TearDownTestSuite() {
    host_.reset();
    shared_.reset();
  }
  // One folder for all tests of the suite, so package and manifest names must differ between
  // tests; a reused name would overwrite a file and blur the request counts.
  static fs::path www() { return shared_->path() / "www"; }

  // Lays out an old install that a test can recognise. `old-only.txt` is in no new package, so it
  // shows whether the folder was replaced or merged, and the marker file is what allows the folder
  // to be replaced. The install folder is alone in `opt`, so any other entry there is a leftover.
  void SetUp() override {
    install_dir_ = dir_.path() / "opt" / "quorvantix";
    write_file(install_dir_ / "quorvantix", "old program");
    write_file(install_dir_ / "old-only.txt", "left by the old version");
    write_file(install_dir_ / ".quorvantix-install-root", "");
    fs::create_directories(downloads_);
  }

  // A package of the install folder's content; returns its file in the host's folder.
  fs::path make_package(const std::string& name, bool with_program = true) {
    const fs::path content = dir_.path() / ("content-" + name);
    write_file(content / "sidecar" / "required-base-version.txt", "2026.12.1\n");
    write_file(content / ".quorvantix-install-root", "");
    // Names relative to the content folder, given to tar with -C so that they land at the top of
    // the package. The list goes into the command unquoted because the shell must split it into
    // separate names.
    std::string entries = "sidecar .quorvantix-install-root";
    if (with_program) {
      write_file(content / "quorvantix", "new program " + name);
      // Files from write_file have no execute bit. tar records the mode set here (0744), and the
      // install test later looks for the owner's bit.
      fs::permissions(content / "quorvantix", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
      entries += " quorvantix";
    }
    const fs::path package = www() / (name + ".tar.gz");
    qv::testing::shell("tar -czf '" + package.string() + "' -C '" + content.string() + "' " + entries);
    return package;
  }

  // Writes a manifest naming `package` for linux-x86_64 and returns its URL.
  std::string publish(const std::string& name, const std::string& version, const fs::path& package,
                      const std::string& signature) {
    // The package itself is not opened or checked here, and the signature is taken as given, so a
    // test can pair any package with any signature. `notes` and `pub_date` come back from the
    // updater as `body` and `date`.
    const Json manifest = {{"version", version},
                           {"notes", "release " + version},
                           {"pub_date", "2026-12-01T00:00:00Z"},
                           {"platforms",
                            {{"linux-x86_64", {{"url", host_->url("/" + package.filename().string())},
                                               {"signature", signature}}}}}};
    write_file(www() / (name + ".json"), manifest.dump());
    return host_->url("/" + name + ".json");
  }

  // The default key is evaluated at each call, so it is read after SetUpTestSuite has made the
  // keys. Passing an empty key is therefore a case of its own, not the same as leaving it out.
  Updater make_updater(const std::string& endpoint, std::string key = release_keys_.public_key_file_base64()) {
    UpdaterConfig config;
    config.endpoint = endpoint;
    config.public_key = std::move(key);
    config.current_version = "0.1.1";
    config.install_dir = install_dir_;
    config.download_dir = downloads_;
    // The test host speaks plain HTTP, which the updater refuses without this flag.
    config.allow_insecure_transport = true;
    return Updater(std::move(config));
  }

  // The install folder is exactly the old one, with nothing left beside it.
  void expect_old_install_untouched() {
    // Also proves that the updater cleaned up: an unpacked or set-aside folder would raise the
    // count in `opt` from 1 to 2. It expects an empty download folder, so it does not fit a test
    // that leaves a verified package waiting there.
    EXPECT_EQ(read_file(install_dir_ / "quorvantix"), "old program");
    EXPECT_TRUE(fs::exists(install_dir_ / "old-only.txt"));
    EXPECT_EQ(std::distance(fs::directory_iterator(install_dir_.parent_path()), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::is_empty(downloads_)) << "a refused package must not stay on disk";
  }

  static std::unique_ptr<TempDir> shared_;
  static std::unique_ptr<UpdateHost> host_;
  // Empty until SetUpTestSuite fills them in.
  static MinisignKeys release_keys_, other_keys_;
  // Has to be declared before `downloads_`, whose initializer reads its path.
  TempDir dir_;
  fs::path install_dir_;
  fs::path downloads_ = dir_.path() / "downloads";
};

std::unique_ptr<TempDir> UpdaterTest::shared_;
std::unique_ptr<UpdateHost> UpdaterTest::host_;
MinisignKeys UpdaterTest::release_keys_, UpdaterTest::other_keys_;

TEST_F(UpdaterTest, ReleaseThatIsNotNewerIsNoUpdate) {
  const auto package = make_package("same");
  const auto signature = release_keys_.sign_base64(package);
  // Against the current 0.1.1 these are equal, lower, a pre-release of the same version (which
  // ranks below it), equal again with a "v", and lower. The release is otherwise complete and
  // correctly signed, so the version alone decides.
  for (const char* version : {"0.1.1", "0.1.0", "0.1.1-rc.1", "v0.1.1", "0.0.99"}) {
    auto updater = make_updater(publish(std::string("same-") + version, version, package, signature));
    const auto found = updater.check();
    // The result has two layers: the outer one says whether the check worked, the inner one
    // whether it found an update. "Nothing newer" is a success with an empty inner value.
    ASSERT_TRUE(found) << version << ": " << found.error().message;
    EXPECT_FALSE(*found) << version;
  }
  // An answer without content also means "no update"; it must not fail for want of JSON to parse.
  auto no_content = make_updater(host_->url("/status/204"));
  const auto found = no_content.check();
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_FALSE(*found);
}

TEST_F(UpdaterTest, NewerReleaseIsDownloadedVerifiedAndSwappedIn) {
  const auto package = make_package("newer");
  auto updater = make_updater(publish("newer", "0.2.0", package, release_keys_.sign_base64(package)));

  const auto found = updater.check();
  ASSERT_TRUE(found) << found.error().message;
  ASSERT_TRUE(*found);
  // The form handed to the page: `rawJson` carries the manifest as published, beside the fields
  // picked out of it.
  const Json info = (*found)->to_json();
  EXPECT_EQ(info["currentVersion"], "0.1.1");
  EXPECT_EQ(info["version"], "0.2.0");
  EXPECT_EQ(info["date"], "2026-12-01T00:00:00Z");
  EXPECT_EQ(info["body"], "release 0.2.0");
  EXPECT_EQ(info["rawJson"]["platforms"]["linux-x86_64"]["url"], host_->url("/newer.tar.gz"));
  EXPECT_TRUE(info["rid"].is_number_unsigned());

  // Copied out because the rid is used once more after the install, when the update is no longer
  // known.
  const auto rid = (*found)->rid;
  const auto downloaded = updater.download(rid);
  ASSERT_TRUE(downloaded) << downloaded.error().message;
  const auto installed = updater.install(rid);
  ASSERT_TRUE(installed) << installed.error().message;

  EXPECT_EQ(read_file(install_dir_ / "quorvantix"), "new program newer");
  EXPECT_EQ(read_file(install_dir_ / "sidecar" / "required-base-version.txt"), "2026.12.1\n");
  EXPECT_FALSE(fs::exists(install_dir_ / "old-only.txt")) << "the old folder is replaced as a whole";
  struct stat info_stat {};
  // The mode has to survive both the packing and the unpacking; without the owner's execute bit
  // the new program could not be started.
  ASSERT_EQ(::stat((install_dir_ / "quorvantix").c_str(), &info_stat), 0);
  EXPECT_TRUE(info_stat.st_mode & S_IXUSR) << "the program stays executable";
  EXPECT_EQ(std::distance(fs::directory_iterator(install_dir_.parent_path()), fs::directory_iterator()), 1)
      << "no unpacked or previous folder is left beside the install folder";
  EXPECT_TRUE(fs::is_empty(downloads_)) << "the downloaded package is removed once installed";
  // A successful install forgets the update, so the same rid cannot be installed twice.
  EXPECT_EQ(updater.install(rid).error().code, kUnknownUpdate) << "an installed update is gone";
}

TEST_F(UpdaterTest, DownloadAndInstallInOneStep) {
  const auto package = make_package("onestep");
  auto updater = make_updater(publish("onestep", "1.0.0", package, release_keys_.sign_base64(package)));
  const auto found = updater.check();
  // Stops the test unless an update is really there, since the next line dereferences both layers.
  ASSERT_TRUE(found && *found);
  const auto done = updater.download_and_install((*found)->rid);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(read_file(install_dir_ / "quorvantix"), "new program onestep");
}

TEST_F(UpdaterTest, PackagesThatFailTheSignatureCheckAreRefusedAndNothingIsInstalled) {
  struct Case {
    const char* name;
    // A function and not a ready signature, because the package to sign is made later, inside the
    // loop. The keys are static members, so the lambdas need no capture.
    std::function<std::string(const fs::path& package)> sign;
    const char* expected_text;
  };
  // Each row spoils one thing: the content after signing, the key, the signature's mode, its inner
  // format, or its outer base64. The expected texts differ, so a row cannot pass by failing for
  // another row's reason.
  const Case cases[] = {
      {"tampered",
       [](const fs::path& package) {
         auto signature = release_keys_.sign_base64(package);
         std::ofstream(package, std::ios::binary | std::ios::app) << "x";  // changed after signing
         return signature;
       },
       "The signature verification failed"},
      {"other-key", [](const fs::path& package) { return other_keys_.sign_base64(package); },
       "The signature was created with a different key than the one provided"},
      {"legacy", [](const fs::path& package) { return release_keys_.sign_base64(package, /*legacy=*/true); },
       "StreamVerifier only supports non-legacy mode signatures"},
      {"not-minisign", [](const fs::path&) { return qv::testing::base64("just some text\n"); },
       "Invalid encoding in minisign data"},
      {"not-base64", [](const fs::path&) { return std::string("%%% not base64 %%%"); },
       "the signature is not base64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto package = make_package(c.name);
    // The signing function runs before publish() is entered, so the host serves the "tampered"
    // package with its extra byte. The check still finds the update, because signatures are not
    // looked at until the download.
    auto updater = make_updater(publish(c.name, "0.2.0", package, c.sign(package)));
    const auto found = updater.check();
    ASSERT_TRUE(found && *found);
    // Both ways to fetch a package must refuse it. The second attempt uses the same rid, so it
    // also shows that a refused download leaves the update known; otherwise the code would be
    // kUnknownUpdate.
    for (int attempt = 0; attempt < 2; ++attempt) {
      const auto result = attempt == 0 ? updater.download((*found)->rid) : updater.download_and_install((*found)->rid);
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().stage, "updater");
      EXPECT_EQ(result.error().code, kSignatureInvalid);
      EXPECT_NE(result.error().message.find(c.expected_text), std::string::npos) << result.error().message;
    }
    // A refused package must not count as downloaded, or install() would unpack content that
    // failed its check.
    const auto installed = updater.install((*found)->rid);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message, "the update has not been downloaded");
    expect_old_install_untouched();
  }
}

TEST_F(UpdaterTest, UpdaterKeyMustBeAMinisignPublicKeyFileAndIsCheckedBeforeAnyDownload) {
  const auto package = make_package("badkey");
  const auto endpoint = publish("badkey", "0.2.0", package, release_keys_.sign_base64(package));
  struct Case {
    std::string key;
    const char* text;
  };
  // The rows get further one by one: "***" fails to decode, "just one line" decodes but has no
  // second line, and the last has the two lines but no key in the second. That last text stops at
  // the colon because a reason follows it.
  const Case cases[] = {
      // A build made without an updater key.
      {"", "the updater public key is not a minisign public key file"},
      {"***", "the updater public key is not base64"},
      {qv::testing::base64("just one line"), "the updater public key is not a minisign public key file"},
      // The bare key line instead of the whole file.
      {read_file(release_keys_.public_file).substr(read_file(release_keys_.public_file).find('\n') + 1),
       "the updater public key is not a minisign public key file"},
      {qv::testing::base64("untrusted comment: minisign public key\nnot a key line\n"),
       "the updater public key cannot be read: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto updater = make_updater(endpoint, c.key);
    // The check passes even with an unusable key; the key is first needed for the download.
    const auto found = updater.check();
    ASSERT_TRUE(found && *found);
    const auto result = updater.download((*found)->rid);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, kSignatureInvalid);
    EXPECT_NE(result.error().message.find(c.text), std::string::npos) << result.error().message;
    // Refused before the package was asked for, not after the whole of it came in.
    EXPECT_EQ(host_->requests_for("/badkey.tar.gz"), 0);
  }
  expect_old_install_untouched();

  // The same release with the build's key: the one request the refusals never made.
  auto updater = make_updater(endpoint);
  const auto found = updater.check();
  ASSERT_TRUE(found && *found);
  ASSERT_TRUE(updater.download((*found)->rid));
  // This also gives the zeros above their meaning: it proves that the log works and that the path
  // is spelled as the host notes it.
  EXPECT_EQ(host_->requests_for("/badkey.tar.gz"), 1);
}

TEST_F(UpdaterTest, MalformedManifestsFailTheCheck) {
  const auto package = make_package("malformed");
  struct Case {
    const char* name;
    std::string body;
    const char* text;
  };
  // The first three fail while the manifest is parsed. The last two parse, and their version is
  // newer than 0.1.1, so they fail on the platform entry; check() already reports that, before any
  // rid is handed out.
  const Case cases[] = {
      {"not-json", "<html>not json</html>", "the update manifest is not valid JSON"},
      {"no-platforms", R"({"version": "0.2.0"})", "the update manifest has no `platforms` object"},
      {"bad-version", R"({"version": "banana", "platforms": {}})", "is not a semantic version"},
      {"no-linux", R"({"version": "0.2.0", "platforms": {"windows-x86_64": {"url": "https://h/x", "signature": "s"}}})",
       "the platform `linux-x86_64` was not found in the update manifest"},
      {"no-signature", R"({"version": "0.2.0", "platforms": {"linux-x86_64": {"url": "https://h/x"}}})",
       "entry needs a `url` and a `signature` string"},
  };
  for (const auto& c : cases) {
    // Written directly because publish() can only produce a complete manifest.
    write_file(www() / (std::string(c.name) + ".json"), c.body);
    auto updater = make_updater(host_->url("/" + std::string(c.name) + ".json"));
    const auto found = updater.check();
    ASSERT_FALSE(found) << c.name;
    EXPECT_EQ(found.error().code, kCheckFailed);
    EXPECT_NE(found.error().message.find(c.text), std::string::npos) << found.error().message;
  }
  expect_old_install_untouched();
}

TEST_F(UpdaterTest, TransportFailuresAreReported) {
  auto missing_manifest = make_updater(host_->url("/absent.json"));
  const auto check = missing_manifest.check();
  ASSERT_FALSE(check);
  EXPECT_EQ(check.error().message, "the update manifest request answered HTTP 404 Not Found");

  // Relies on nothing listening on this loopback port, so the connection fails before any HTTP
  // answer. Such a failure is marked retryable.
  auto unreachable = make_updater("http://127.0.0.1:9/latest.json");
  const auto offline = unreachable.check();
  ASSERT_FALSE(offline);
  EXPECT_EQ(offline.error().code, kCheckFailed);
  EXPECT_TRUE(offline.error().retryable);
  EXPECT_NE(offline.error().message.find("error sending request for url (http://127.0.0.1:9/latest.json)"),
            std::string::npos);

  const auto package = make_package("vanishing");
  auto updater = make_updater(publish("vanishing", "0.2.0", package, release_keys_.sign_base64(package)));
  const auto found = updater.check();
  ASSERT_TRUE(found && *found);
  // Removed after the check, so the manifest is still good and the 404 comes from the package
  // request. The error code tells this apart from a failed check.
  fs::remove(package);
  const auto download = updater.download((*found)->rid);
  ASSERT_FALSE(download);
  EXPECT_EQ(download.error().code, kDownloadFailed);
  EXPECT_EQ(download.error().message, "the update package request answered HTTP 404 Not Found");
  expect_old_install_untouched();
}

TEST_F(UpdaterTest, PlainHttpIsRefusedOutsideTests) {
  // `allow_insecure_transport` keeps its default here, and that default must refuse plain HTTP. No
  // such manifest is published and no key is set, as the URL is turned down before either matters.
  UpdaterConfig config;
  config.endpoint = host_->url("/any.json");
  config.current_version = "0.1.1";
  Updater updater(config);
  const auto found = updater.check();
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().message, "refusing a non-HTTPS update URL: " + config.endpoint);
}

TEST_F(UpdaterTest, PackageWithoutTheProgramIsNotInstalled) {
  // The package is correctly signed, so the download accepts it; what it contains is first judged
  // by install().
  const auto package = make_package("empty", /*with_program=*/false);
  auto updater = make_updater(publish("empty", "0.2.0", package, release_keys_.sign_base64(package)));
  const auto found = updater.check();
  ASSERT_TRUE(found && *found);
  ASSERT_TRUE(updater.download((*found)->rid));
  const auto installed = updater.install((*found)->rid);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().code, kInstallFailed);
  EXPECT_EQ(installed.error().message, "the update package has no program `quorvantix` at its top");
  // Compared by hand because expect_old_install_untouched() would also demand an empty download
  // folder, which this test does not claim.
  EXPECT_EQ(read_file(install_dir_ / "quorvantix"), "old program");
  EXPECT_EQ(std::distance(fs::directory_iterator(install_dir_.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(UpdaterTest, OnlyASelfContainedInstallFolderIsReplaced) {
  // A program installed into a shared folder (no marker) is never swapped.
  const auto package = make_package("shared");
  auto updater = make_updater(publish("shared", "0.2.0", package, release_keys_.sign_base64(package)));
  const auto found = updater.check();
  ASSERT_TRUE(found && *found);
  // Taken away after the check, so the update is found as usual and the refusal comes from the
  // install step.
  fs::remove(install_dir_ / ".quorvantix-install-root");
  const auto installed = updater.download_and_install((*found)->rid);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().message, "the program is not in a self-contained install folder (no "
                                       ".quorvantix-install-root in " + install_dir_.string() + ")");
  EXPECT_EQ(read_file(install_dir_ / "quorvantix"), "old program");

  // A package without the marker is not a package of an install folder.
  write_file(install_dir_ / ".quorvantix-install-root", "");
  // Packed by hand because make_package() always adds the marker. The old folder has its marker
  // back, so this refusal can only be about the package.
  const fs::path bare = dir_.path() / "bare";
  write_file(bare / "quorvantix", "new");
  // Executable like a real program, which leaves the absent marker as the package's one fault.
  fs::permissions(bare / "quorvantix", fs::perms::owner_all);
  const fs::path bare_package = www() / "bare.tar.gz";
  qv::testing::shell("tar -czf '" + bare_package.string() + "' -C '" + bare.string() + "' quorvantix");
  auto bare_updater = make_updater(publish("bare", "0.2.0", bare_package, release_keys_.sign_base64(bare_package)));
  const auto bare_found = bare_updater.check();
  ASSERT_TRUE(bare_found && *bare_found);
  const auto refused = bare_updater.download_and_install((*bare_found)->rid);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "the update package has no .quorvantix-install-root at its top");
  EXPECT_EQ(read_file(install_dir_ / "quorvantix"), "old program");
  // The package has to be unpacked or read to see that the marker is absent, and nothing of that
  // may stay beside the install folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(install_dir_.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(UpdaterTest, UnknownRidIsRefused) {
  // No check is run, so this updater has handed out no rid and 42 cannot be known to it.
  auto updater = make_updater(host_->url("/none.json"));
  EXPECT_EQ(updater.download(42).error().code, kUnknownUpdate);
  EXPECT_EQ(updater.install(42).error().message, "no update with rid 42");
}

}  // namespace
}  // namespace qv::updater
