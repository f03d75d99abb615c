// The provisioning task end to end against the local download host: a signed archive of
// a fixture base, downloaded, verified, extracted and launched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "base_download/download_host.h"
#include "provisioner/task_harness.h"
#include "support/minisign_keys.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing::launch_records;
using testing::make_fixture_base;
using testing::make_resource_dir;
using testing::read_file;
using testing::StatusRecorder;
using testing::TaskHarness;
using testing::TempDir;
using testing::write_file;

constexpr const char* kVersion = "2.0.0";
// The double quotes are part of the tag as HTTP sends it, so the .etag file and the If-Range
// header carry them too.
constexpr const char* kEtag = "\"fixture-etag\"";

// A fatal assertion leaves only this helper and not its caller, so steps after a failed command
// still run.
void run_or_fail(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// A download host serving base/<version>/sidecar-base-<version>.tar.gz with its signature
// and checksum, signed by a key pair made for the test.
class ProvisioningDownloadTest : public ::testing::Test {
 protected:
  // The order matters: the archive must be finished before it is signed and hashed, and all three
  // files are in place before the host starts.
  void SetUp() override {
    keys_ = testing::MinisignKeys::generate(files_.path() / "keys", "k");

    const fs::path content = files_.path() / "content";
    make_fixture_base(content, kVersion);
    // Folder and file name follow the URL that archive_url() builds, with the host's root at
    // files_/host.
    archive_ = files_.path() / "host" / "base" / kVersion / (std::string("sidecar-base-") + kVersion + ".tar.gz");
    fs::create_directories(archive_.parent_path());
    // The members are named relative to the content folder, so python.exe sits at the top of the
    // archive and lands directly in the version folder.
    run_or_fail("tar -C '" + content.string() + "' -czf '" + archive_.string() +
                "' base-version.txt python.exe jre models");
    // The signature covers these exact bytes; a test that rewrites the archive has to sign it
    // again.
    keys_.sign(archive_);
    // sha256sum prints the name it was given, so changing folder first keeps the test's own path
    // out of the checksum file.
    run_or_fail("cd '" + archive_.parent_path().string() + "' && sha256sum '" + archive_.filename().string() +
                "' > '" + archive_.filename().string() + ".sha256'");

    host_ = std::make_unique<testing_support::DownloadHost>(files_.path() / "host");
    // The value is percent-encoded: %22 is a double quote, which makes the tag equal to kEtag.
    host_->control("etag=" + std::string("%22fixture-etag%22"));
  }


  // The URL comes from the running host, so this can be called only after SetUp has started it.
  ProvisionSettings settings() const {
    return ProvisionSettings{host_->url("/base"), keys_.public_key, testing::fast_launch_timings()};
  }
  std::string archive_url() const {
    return host_->url(std::string("/base/") + kVersion + "/sidecar-base-" + kVersion + ".tar.gz");
  }
  std::string archive_bytes() const { return read_file(archive_); }
  // The partial file lies in the base root, beside the version folders. Its tag is kept under the
  // same name with .etag added.
  static fs::path partial_path(TaskHarness& harness) {
    return harness.base_root() / (std::string(".sidecar-base-") + kVersion + ".tar.gz.partial");
  }
  // Archive requests the host saw, as (range, if-range) pairs.
  std::vector<std::pair<std::string, std::string>> archive_requests() const {
    std::vector<std::pair<std::string, std::string>> requests;
    for (const auto& request : host_->take_requests()) {
      // The suffix test leaves out the .minisig and .sha256 requests, whose names go on after
      // .tar.gz.
      if (!request["path"].get<std::string>().ends_with(".tar.gz")) continue;
      // A header that was not sent is recorded as null and becomes "", so a plain request reads as
      // a pair of empty strings.
      requests.emplace_back(request["range"].is_null() ? "" : request["range"].get<std::string>(),
                            request["if_range"].is_null() ? "" : request["if_range"].get<std::string>());
    }
    return requests;
  }

  // Members are destroyed in reverse order, so files_ comes first to outlive the host that serves
  // from it.
  TempDir files_;
  fs::path archive_;
  testing::MinisignKeys keys_;
  std::unique_ptr<testing_support::DownloadHost> host_;
};

TEST_F(ProvisioningDownloadTest, FreshInstallRunsEveryPhaseAndLaunchesTheExtractedBase) {
  TaskHarness harness(settings());
  make_resource_dir(harness.resource_dir(), std::string(kVersion) + "\n");
  // The recorder is attached before the run so that it also sees the initial idle status.
  StatusRecorder recorder(harness.status_channel().receiver());
  harness.run();

  const std::string total = std::to_string(archive_bytes().size());
  const std::vector<std::string> seen = recorder.seen();
  // This must be fatal, because the next check indexes into the list.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[0], R"({"phase":"idle"})");
  // The list has downloading once, however many progress publications were recorded in that phase.
  EXPECT_EQ(recorder.phases(),
            (std::vector<std::string>{"idle", "downloading", "verifying", "extracting", "ready"}));
  // The last download publication holds the whole archive with its size.
  const auto last_download = std::find_if(seen.rbegin(), seen.rend(),
                                          [](const auto& s) { return s.find("downloading") != std::string::npos; });
  ASSERT_NE(last_download, seen.rend());
  EXPECT_EQ(*last_download, R"({"phase":"downloading","downloaded":)" + total + R"(,"total":)" + total + "}");

  EXPECT_TRUE(fs::exists(harness.version_dir(kVersion) / "python.exe"));
  // After a successful install neither the partial file nor its tag may remain.
  EXPECT_FALSE(fs::exists(partial_path(harness)));
  EXPECT_FALSE(fs::exists(partial_path(harness).string() + ".etag"));
  ASSERT_TRUE(harness.published_url().has_value());
  EXPECT_EQ(launch_records(harness.version_dir(kVersion)).size(), 1u);
  // With no partial file, the single archive request carries neither Range nor If-Range.
  EXPECT_EQ(archive_requests(), (std::vector<std::pair<std::string, std::string>>{{"", ""}}));
}

TEST_F(ProvisioningDownloadTest, InterruptedDownloadIsResumedFromThePartialFile) {
  TaskHarness harness(settings());
  make_resource_dir(harness.resource_dir(), kVersion);
  const std::string bytes = archive_bytes();
  const std::size_t held = bytes.size() / 2;
  // These are the archive's true first bytes, so the file passes verification once the rest is
  // appended. For an archive of 1000 bytes, held is 500 and the request asks for bytes=500-.
  write_file(partial_path(harness), bytes.substr(0, held));
  write_file(partial_path(harness).string() + ".etag", kEtag);
  StatusRecorder recorder(harness.status_channel().receiver());
  harness.run();

  // If-Range makes the range conditional: the host sends the remainder only if its tag is still
  // the stored one, and otherwise the whole file.
  EXPECT_EQ(archive_requests(), (std::vector<std::pair<std::string, std::string>>{
                                    {"bytes=" + std::to_string(held) + "-", kEtag}}));
  // No publication ever counts fewer bytes than the partial file already held.
  for (const auto& status : recorder.seen()) {
    const Json value = Json::parse(status);
    // A count of zero is skipped because the phase opens with a publication of 0 bytes, before any
    // progress is known.
    if (value["phase"] == "downloading" && value["downloaded"].get<std::uint64_t>() > 0) {
      EXPECT_GE(value["downloaded"].get<std::uint64_t>(), held) << status;
    }
  }
  EXPECT_EQ(testing::describe(harness.status()), R"({"phase":"ready"})");
  EXPECT_TRUE(harness.published_url().has_value());
}

TEST_F(ProvisioningDownloadTest, FailedCheckOfAResumedDownloadIsFollowedByOneFreshDownload) {
  TaskHarness harness(settings());
  make_resource_dir(harness.resource_dir(), kVersion);
  const std::size_t held = archive_bytes().size() / 2;
  // The stored tag is the right one, so the host agrees to resume. The result has the correct
  // length but a wrong first half, which only verification can notice.
  write_file(partial_path(harness), std::string(held, 'x'));  // bytes that are not the archive's
  write_file(partial_path(harness).string() + ".etag", kEtag);
  StatusRecorder recorder(harness.status_channel().receiver());
  harness.run();

  // The second request has no range: the bad bytes are thrown away and the download starts from
  // zero.
  EXPECT_EQ(archive_requests(), (std::vector<std::pair<std::string, std::string>>{
                                    {"bytes=" + std::to_string(held) + "-", kEtag}, {"", ""}}));
  // The failed check is not published as failed, since the task goes back to downloading on its
  // own.
  EXPECT_EQ(recorder.phases(), (std::vector<std::string>{"idle", "downloading", "verifying", "downloading",
                                                         "verifying", "extracting", "ready"}));
  EXPECT_TRUE(harness.published_url().has_value());
}

TEST_F(ProvisioningDownloadTest, FailedCheckOfAFreshDownloadFailsWithoutRetrying) {
  // A signature by another key: verification fails, and a download from zero is not repeated.
  testing::MinisignKeys::generate(files_.path() / "other", "k").sign(archive_);
  TaskHarness harness(settings());
  make_resource_dir(harness.resource_dir(), kVersion);
  ::testing::internal::CaptureStderr();
  harness.run();
  const std::string errors = ::testing::internal::GetCapturedStderr();

  const Json status = Json::parse(testing::describe(harness.status()));
  EXPECT_EQ(status["phase"], "failed");
  EXPECT_EQ(status["code"], "BASE_VERIFY_FAILED");
  // A fresh download that fails its check counts as final, unlike the HTTP failure in the next
  // test, which may be tried again.
  EXPECT_EQ(status["retryable"], false);
  EXPECT_NE(status["message"].get<std::string>().find("The signature was created with a different key"),
            std::string::npos);
  // Only the start of the log line is compared, up to the code; the message is checked through the
  // status above.
  EXPECT_TRUE(errors.starts_with("base provisioning failed: AppError { stage: \"base_provision\", code: "
                                 "\"BASE_VERIFY_FAILED\""))
      << errors;
  EXPECT_EQ(archive_requests().size(), 1u);
  // Rejected bytes must not stay behind, or a later run would resume from them.
  EXPECT_FALSE(fs::exists(partial_path(harness)));
  EXPECT_FALSE(fs::exists(partial_path(harness).string() + ".etag"));
  EXPECT_EQ(harness.published_url(), std::nullopt);
}

TEST_F(ProvisioningDownloadTest, FailedDownloadPublishesFailedWithCodeAndMessage) {
  // The setting pairs a name ending with a status code, so requests ending in .tar.gz are answered
  // with 503.
  host_->control("fail=.tar.gz:503");
  TaskHarness harness(settings());
  make_resource_dir(harness.resource_dir(), kVersion);
  ::testing::internal::CaptureStderr();
  harness.run();
  (void)::testing::internal::GetCapturedStderr();
  const Json status = Json::parse(testing::describe(harness.status()));
  EXPECT_EQ(status["code"], "BASE_DOWNLOAD_FAILED");
  EXPECT_EQ(status["retryable"], true);
  // The message begins with the URL that failed, and only that fixed part is compared.
  EXPECT_TRUE(status["message"].get<std::string>().starts_with(archive_url() + " HTTP 오류: ")) << status.dump();
  EXPECT_EQ(harness.published_url(), std::nullopt);
}

TEST_F(ProvisioningDownloadTest, MissingSignatureFailsAndMissingChecksumDoesNot) {
  {
    host_->control("etag=%22fixture-etag%22&fail=.minisig:404");
    // Each block has its own harness, so nothing installed or half downloaded carries over from
    // one run to the next.
    TaskHarness harness(settings());
    make_resource_dir(harness.resource_dir(), kVersion);
    ::testing::internal::CaptureStderr();
    harness.run();
    (void)::testing::internal::GetCapturedStderr();
    const Json status = Json::parse(testing::describe(harness.status()));
    EXPECT_EQ(status["code"], "BASE_DOWNLOAD_FAILED");
    // The archive itself was served; the URL in the message shows that the signature request
    // caused the failure.
    EXPECT_TRUE(status["message"].get<std::string>().starts_with(archive_url() + ".minisig HTTP 오류: "));
  }
  {
    // This replaces the earlier failure setting: the signature must be served again for the run to
    // reach ready.
    host_->control("etag=%22fixture-etag%22&fail=.sha256:404");
    TaskHarness harness(settings());
    make_resource_dir(harness.resource_dir(), kVersion);
    harness.run();
    // The checksum is optional because the signature is still required and checked over the same
    // archive.
    EXPECT_EQ(testing::describe(harness.status()), R"({"phase":"ready"})");
    EXPECT_TRUE(harness.published_url().has_value());
  }
}

TEST_F(ProvisioningDownloadTest, ArchiveOfAnotherVersionEndsInBaseIncomplete) {
  // The archive installs a base whose own stamp names another version.
  const fs::path content = files_.path() / "content-other";
  make_fixture_base(content, "1.9.9");
  // The new archive takes the place of the old one under the 2.0.0 name, although its stamp says
  // 1.9.9.
  run_or_fail("tar -C '" + content.string() + "' -czf '" + archive_.string() +
              "' base-version.txt python.exe jre models");
  // Signing again with the expected key lets the archive pass verification, so the run gets as far
  // as the version check.
  keys_.sign(archive_);
  // The old checksum no longer fits the new bytes and would fail the run earlier; a missing one is
  // accepted.
  run_or_fail("rm -f '" + archive_.string() + ".sha256'");
  TaskHarness harness(settings());
  make_resource_dir(harness.resource_dir(), kVersion);
  ::testing::internal::CaptureStderr();
  harness.run();
  const std::string errors = ::testing::internal::GetCapturedStderr();
  // The failure comes after extraction, when the installed stamp 1.9.9 is compared with the
  // required 2.0.0.
  EXPECT_EQ(testing::describe(harness.status()),
            R"({"phase":"failed","code":"BASE_INCOMPLETE","message":"처리 엔진을 준비했지만 버전이 일치하지 않습니다. 다시 시도해 주세요.","retryable":true})");
  // The whole of stderr is compared, so this path may log one line and nothing else.
  EXPECT_EQ(errors, "base still not exact-matching after provisioning at " + harness.version_dir(kVersion).string() +
                        "\n");
  EXPECT_EQ(harness.published_url(), std::nullopt);
}

TEST_F(ProvisioningDownloadTest, BuildWithoutAUsableKeyFailsAtOnceWithoutDownloading) {
  // The first two cases share one message, while text that cannot be parsed as a key passes on the
  // parser's reason.
  struct Case {
    std::string key;
    std::string message;
  } cases[] = {
      {"", "이 빌드에는 처리 엔진을 검증할 공개키가 없어 처리 엔진을 내려받을 수 없습니다."},
      {" \n", "이 빌드에는 처리 엔진을 검증할 공개키가 없어 처리 엔진을 내려받을 수 없습니다."},
      {"not a key", "pinned pubkey 파싱 실패: Invalid encoding in minisign data"},
  };
  for (const auto& c : cases) {
    (void)host_->take_requests();
    // Everything but the key stays usable, host URL included, so a request would get through if
    // one were made.
    ProvisionSettings without_key = settings();
    without_key.base_public_key = c.key;
    TaskHarness harness(without_key);
    make_resource_dir(harness.resource_dir(), kVersion);
    StatusRecorder recorder(harness.status_channel().receiver());
    ::testing::internal::CaptureStderr();
    harness.run();
    const std::string errors = ::testing::internal::GetCapturedStderr();
    // The message is inserted without JSON escaping, which works only while the case texts contain
    // no quotes or backslashes.
    const std::string failed =
        R"({"phase":"failed","code":"BASE_KEY_MISSING","message":")" + c.message + R"(","retryable":false})";
    // The download phase is published before the key is checked, hence the entry with 0 bytes and
    // an unknown total ahead of the failure.
    EXPECT_EQ(recorder.seen(), (std::vector<std::string>{R"({"phase":"idle"})",
                                                         R"({"phase":"downloading","downloaded":0,"total":null})",
                                                         failed}))
        << "key: '" << c.key << "'";
    EXPECT_TRUE(errors.starts_with("base provisioning failed: AppError { stage: \"base_provision\", code: "
                                   "\"BASE_KEY_MISSING\""))
        << errors;
    // This looks at every request and not just those for the archive, so fetching a signature or
    // checksum would fail it too.
    EXPECT_EQ(host_->take_requests(), Json::array()) << "nothing may be requested";
    EXPECT_FALSE(fs::exists(partial_path(harness)));
    EXPECT_EQ(harness.published_url(), std::nullopt);
  }
}

}  // namespace
}  // namespace qv
