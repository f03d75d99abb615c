/*
 * Tests for the downloader that fetches the sidecar base archive. The first group calls pure
 * rules: planning URLs and paths, parsing Content-Range totals, sizing free space, mapping errors
 * and removing stale files. The DownloadTest group runs real transfers against one local host
 * shared by the suite, while each test has its own base folder, plan and status channel. A test
 * usually seeds the partial file and its tag, sets host switches, runs a pass, then checks the
 * result, the files left on disk, the published status and the request the host saw. Switches must
 * be set before the pass they are meant to affect.
 */
#include "sidecar/bootstrap/base_download.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "base_download/download_host.h"
#include "base_verify/archive_fixtures.h"
#include "sidecar/bootstrap/base_verify.h"

namespace qv {
namespace {
namespace fs = std::filesystem;
using namespace qv::testing_support;

// The suite serves its shared archive under this version and SetUp plans for the same one, so both
// sides of a transfer agree on the file name.
constexpr const char* kVersion = "1.0.0";

// The message is compared in full, so rewording any error text breaks these tests. Retryability is
// derived from the code: BASE_VERIFY_FAILED is expected to be final, and any other code passed
// here must be retryable.
void expect_error(const AppError& error, const std::string& code, const std::string& message) {
  EXPECT_EQ(error.stage, "base_provision");
  EXPECT_EQ(error.code, code);
  EXPECT_EQ(error.message, message);
  EXPECT_EQ(error.retryable, code != "BASE_VERIFY_FAILED");
}

ProvisionDownloading downloading_of(const StatusChannel& channel) {
  const auto status = channel.receiver().borrow();
  const auto* d = std::get_if<ProvisionDownloading>(&status);
  return d ? *d : ProvisionDownloading{999, 999};
}

// ---- pure rules ----

TEST(BaseDownloadPlanTest, UrlsAndPaths) {
  // Both trailing slashes of the base URL must go, or the joined URLs would contain empty path
  // segments. The partial file belongs beside the target folder, not inside it, under a name that
  // starts with a dot.
  auto plan = make_base_download_plan("1.4.0", "/data/base/1.4.0", "https://dl.example/base//", "KEY");
  ASSERT_TRUE(plan.ok());
  EXPECT_EQ(plan->base_url, "https://dl.example/base");
  EXPECT_EQ(plan->archive_url, "https://dl.example/base/1.4.0/sidecar-base-1.4.0.tar.gz");
  EXPECT_EQ(plan->signature_url, "https://dl.example/base/1.4.0/sidecar-base-1.4.0.tar.gz.minisig");
  EXPECT_EQ(plan->checksum_url, "https://dl.example/base/1.4.0/sidecar-base-1.4.0.tar.gz.sha256");
  EXPECT_EQ(plan->partial_path, fs::path("/data/base/.sidecar-base-1.4.0.tar.gz.partial"));
  EXPECT_EQ(plan->etag_path, fs::path("/data/base/.sidecar-base-1.4.0.tar.gz.partial.etag"));
  EXPECT_EQ(plan->public_key, "KEY");

  // The bare name has an empty parent, while the parent of "/" is "/" itself in std::filesystem. A
  // check for an empty parent alone would therefore let the root through.
  for (const char* no_parent : {"1.4.0", "/"}) {
    auto refused = make_base_download_plan("1.4.0", no_parent, "https://dl.example/base", "KEY");
    ASSERT_FALSE(refused.ok());
    expect_error(refused.error(), "BASE_EXTRACT_FAILED", std::string("target_dir에 부모 경로가 없습니다: ") + no_parent);
  }
}

TEST(BaseDownloadRulesTest, ContentRangeTotal) {
  // The total is the text after the slash, trimmed and with an optional plus sign; a value without
  // a slash, such as "42", is read whole. A star, nothing, a lone sign, a minus or trailing
  // letters give no total. The last two rows sit on either side of the 64-bit limit, so overflow
  // must be refused and not wrapped.
  const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
      {"bytes 10000-849999999/850000000", 850'000'000},
      {"bytes 0-0/ +12 ", 12},
      {"42", 42},
      {"bytes 0-9/*", std::nullopt},
      {"bytes 0-9/", std::nullopt},
      {"bytes 0-9/+", std::nullopt},
      {"bytes 0-9/-5", std::nullopt},
      {"bytes 0-9/12x", std::nullopt},
      {"bytes 0-9/18446744073709551615", 18446744073709551615ull},
      {"bytes 0-9/18446744073709551616", std::nullopt},
  };
  for (const auto& [value, total] : cases) EXPECT_EQ(parse_content_range_total(value), total) << value;
}

TEST(BaseDownloadRulesTest, FreeSpaceCheck) {
  // With no known size the full 2,750,000,000 bytes are needed. A known size is subtracted, but by
  // no more than 850,000,000: 10,000 leaves 2,749,990,000, 850,000,000 leaves 1,900,000,000, and
  // 900,000,000 still leaves 1,900,000,000.
  EXPECT_EQ(required_install_space(std::nullopt), 2'750'000'000u);
  EXPECT_EQ(required_install_space(900'000'000), 1'900'000'000u);
  EXPECT_EQ(required_install_space(850'000'000), 1'900'000'000u);
  EXPECT_EQ(required_install_space(10'000), 2'749'990'000u);
  // Having exactly the required space is enough; the limit is inclusive.
  EXPECT_TRUE(check_free_space(2'750'000'000, 2'750'000'000).ok());
  // The message shows decimal gigabytes with one digit, so 2,750,000,000 appears as 2.8 and
  // 512,000,000 as 0.5.
  auto short_of_space = check_free_space(2'750'000'000, 512'000'000);
  ASSERT_FALSE(short_of_space.ok());
  expect_error(short_of_space.error(), "BASE_DISK_INSUFFICIENT",
               "처리 엔진 설치에 약 2.8GB의 여유 공간이 필요하지만 현재 0.5GB만 사용할 수 있습니다. 공간을 확보한 뒤 "
               "다시 시도해 주세요.");
}

// The process locale that a desktop with a comma decimal separator gives the toolkit. Only
// the number category is defined and compiled into a temporary folder, so the test needs
// no generated system locale.
class CommaDecimalLocale {
 public:
  // The process id in the folder name keeps test processes that run at the same time from
  // overwriting each other's locale files.
  CommaDecimalLocale() : dir_(fs::temp_directory_path() / ("qv-comma-locale-" + std::to_string(::getpid()))) {
    fs::create_directories(dir_);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // localedef reads the file.
    std::ofstream(dir_ / "comma.src") << "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"<U002E>\"\n"
                                         "grouping 3;3\nEND LC_NUMERIC\n";
    // localedef warns (and exits 1) about the categories left out; setlocale decides below.
    const std::string compile = "localedef -c -i '" + (dir_ / "comma.src").string() + "' -f UTF-8 '" +
                                (dir_ / "comma.UTF-8").string() + "' >/dev/null 2>&1";
    (void)std::system(compile.c_str());
    ::setenv("LOCPATH", dir_.c_str(), 1);
    // LOCPATH has to be set before this call, because the C library looks there for the compiled
    // locale. A null result means it could not be loaded.
    active_ = std::setlocale(LC_NUMERIC, "comma.UTF-8") != nullptr;
  }
  ~CommaDecimalLocale() {
    // The locale is process-wide, so it must go back to "C" or later tests would format numbers
    // with a comma.
    std::setlocale(LC_NUMERIC, "C");
    ::unsetenv("LOCPATH");
    // The error_code overload keeps a failed cleanup from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  bool active() const { return active_; }

 private:
  fs::path dir_;
  // Tests must assert this first; without the comma locale in force they would pass without
  // proving anything.
  bool active_ = false;
};

TEST(BaseDownloadRulesTest, DiskSpaceFiguresKeepTheirPointUnderACommaLocale) {
  // The object must outlive the check below, since its destructor puts the "C" locale back.
  CommaDecimalLocale locale;
  ASSERT_TRUE(locale.active());
  char probe[8];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  ASSERT_STREQ(probe, "1,5");  // the locale really writes a comma
  // 1,500,000,000 prints as 1.5 and 1,049,000,000 rounds down to 1.0. Both must keep the point
  // although snprintf has just produced a comma in this same process.
  auto short_of_space = check_free_space(1'500'000'000, 1'049'000'000);
  ASSERT_FALSE(short_of_space.ok());
  expect_error(short_of_space.error(), "BASE_DISK_INSUFFICIENT",
               "처리 엔진 설치에 약 1.5GB의 여유 공간이 필요하지만 현재 1.0GB만 사용할 수 있습니다. 공간을 확보한 뒤 "
               "다시 시도해 주세요.");
}

TEST(BaseDownloadRulesTest, ClassifiesTransportErrors) {
  const std::string url = "https://dl.example/base/1.0.0/sidecar-base-1.0.0.tar.gz";
  const auto error = [&](std::string detail, HttpError::Kind kind = HttpError::Kind::Request) {
    return HttpError{kind, url, std::move(detail)};
  };
  // The client's own detail text is absent from every expected message; it only helps to choose
  // the error code. The user sees this fixed sentence with the URL instead.
  const std::string own = "error sending request for url (" + url + ")";
  const std::string tls = url + " 보안 연결 실패(사내 CA·프록시·백신 SSL 검사 가능성): ";
  struct Case {
    HttpError error;
    std::string code;
    std::string message;
  };
  // Details about a certificate, a proxy or a TLS handshake map to BASE_TLS_FAILED, and a plain
  // connection failure to BASE_DOWNLOAD_FAILED. The Body kind changes the sentence from sending
  // the request to decoding the response body.
  const std::vector<Case> cases = {
      {error("SSL certificate problem: self-signed certificate"), "BASE_TLS_FAILED", tls + own},
      {error("invalid peer certificate: UnknownIssuer"), "BASE_TLS_FAILED", tls + own},
      {error("Could not resolve proxy: corp"), "BASE_TLS_FAILED", tls + own},
      {error("TLS handshake timeout"), "BASE_TLS_FAILED", tls + own},
      {error("Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server"), "BASE_DOWNLOAD_FAILED",
       url + " 요청 실패: " + own},
      {error("Transferred a partial file", HttpError::Kind::Body), "BASE_DOWNLOAD_FAILED",
       url + " 요청 실패: error decoding response body for url (" + url + ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.detail);
    expect_error(classify_download_error(url, c.error), c.code, c.message);
  }
}

TEST(BaseDownloadRulesTest, FileSystemErrors) {
  // Error 28 is ENOSPC on Linux. It gets a code and wording of its own so that the user is told to
  // free space, whichever operation hit it.
  expect_error(provision_io_error_errno("다운로드 쓰기", 28), "BASE_DISK_INSUFFICIENT",
               "다운로드 쓰기 중 디스크 공간이 부족합니다: No space left on device (os error 28)");
  // The std::error_code form must yield the same "(os error N)" ending as the errno form;
  // permission_denied carries the value 13.
  expect_error(provision_io_error("partial 생성", std::make_error_code(std::errc::permission_denied)),
               "BASE_EXTRACT_FAILED", "partial 생성 실패: Permission denied (os error 13)");
  // 39 and 112 are disk-full codes on Windows only; here they are other errors.
  EXPECT_EQ(provision_io_error_errno("x", 39).code, "BASE_EXTRACT_FAILED");
  // On Linux 39 is ENOTEMPTY and 112 is EHOSTDOWN, so neither may be reported as a full disk.
  EXPECT_EQ(provision_io_error_errno("x", 112).code, "BASE_EXTRACT_FAILED");
}

TEST(BaseDownloadRulesTest, RemovesOnlyStalePartials) {
  TempDir dir;
  const std::vector<std::string> stale = {".sidecar-base-1.0.0.tar.gz.partial", ".sidecar-base-1.0.0.tar.gz.partial.etag"};
  // The kept names mark the limits of the cleanup: partial files of the current version, an
  // archive name without the partial suffix, an installed version folder and a staging name all
  // have to survive.
  const std::vector<std::string> kept = {".sidecar-base-2.0.0.tar.gz.partial", ".sidecar-base-2.0.0.tar.gz.partial.etag",
                                         ".sidecar-base-1.0.0.tar.gz", "1.0.0", ".1.0.0.staging.1.0"};
  for (const auto& name : stale) write_file(dir / name, "x");
  for (const auto& name : kept) write_file(dir / name, "x");
  remove_stale_partials(dir.path(), "2.0.0");
  for (const auto& name : stale) EXPECT_FALSE(fs::exists(dir / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir / name)) << name;
  remove_stale_partials(dir / "missing", "2.0.0");  // never fails
}

// ---- against the local download host ----

class DownloadTest : public ::testing::Test {
 protected:
  // The folder must exist before serve() is called, because served_path() dereferences host_root_.
  static void SetUpTestSuite() {
    host_root_ = std::make_unique<TempDir>();
    // Pseudo-random content makes a misplaced or repeated block show up when files are compared,
    // and the fixed seed gives the same bytes on each run.
    archive_bytes_ = random_bytes(3'000'000, 5);
    serve(kVersion, archive_bytes_);
    host_ = std::make_unique<DownloadHost>(host_root_->path());
  }
  static void TearDownTestSuite() {
    // The host goes first because it serves files out of the folder that the next line deletes.
    host_.reset();
    host_root_.reset();
  }
  // This mirrors the layout that make_base_download_plan() builds into its URLs. If one changes
  // without the other, the downloads end in 404.
  static fs::path served_path(const std::string& version) {
    return host_root_->path() / "base" / version / ("sidecar-base-" + version + ".tar.gz");
  }
  static void serve(const std::string& version, const std::string& bytes) { write_file(served_path(version), bytes); }
  // Asks the host itself for the tag, so the tests don't depend on how it is computed. Some tests
  // call this between a pass and only_request(), which expects a single entry, so they rely on
  // HEAD requests staying out of the host's log.
  static std::string served_etag(const std::string& version) {
    HttpClient client;
    auto reply = client.send(HttpRequest{"HEAD", host_->url("/base/" + version + "/sidecar-base-" + version + ".tar.gz"), {}, {}});
    return reply->head.header("ETag").value_or("");
  }

  void SetUp() override {
    // The host outlives each test, so switches and logged requests left by the previous one are
    // cleared before anything else happens.
    host_->control("");
    (void)host_->take_requests();
    // The trailing slash checks that URL trimming also works for real requests. The key can be
    // empty because tests using this plan stop before signature verification.
    auto plan = make_base_download_plan(kVersion, base_root_ / kVersion, host_->url("/base/"), "");
    ASSERT_TRUE(plan.ok());
    plan_ = *plan;
    fs::create_directories(base_root_.path());
  }

  // Each call builds a new client, so no connection carries over between passes. The idle limit
  // belongs to the client, while restarted tells the downloader to ignore earlier bytes.
  Result<bool> download(bool restarted = false, std::chrono::seconds idle = kDownloadIdleTimeout) {
    auto client = build_download_client(idle);
    return download_partial_archive(plan_, *client, restarted, status_.sender());
  }
  // Reading the log also empties it, so call this once per pass. The size check proves that a pass
  // sent one request and did not quietly retry.
  Json only_request() {
    Json requests = host_->take_requests();
    EXPECT_EQ(requests.size(), 1u) << requests.dump();
    return requests.empty() ? Json::object() : requests[0];
  }

  // The host process and the 3,000,000-byte archive are shared by the suite, so tests must not
  // alter the served file of kVersion.
  static inline std::unique_ptr<TempDir> host_root_;
  static inline std::unique_ptr<DownloadHost> host_;
  static inline std::string archive_bytes_;
  // GoogleTest creates a new fixture object for each test, so partial files never leak from one
  // test into the next.
  TempDir base_root_;
  BaseDownloadPlan plan_;
  StatusChannel status_{ProvisionIdle{}};
};

TEST_F(DownloadTest, FreshDownloadWritesTheArchiveAndItsTag) {
  auto resumed = download();
  ASSERT_TRUE(resumed.ok()) << resumed.error().message;
  // The returned flag says whether earlier bytes were kept, not whether the download succeeded.
  EXPECT_FALSE(*resumed);
  EXPECT_EQ(read_file(plan_.partial_path), archive_bytes_);
  // The tag is stored next to the bytes so that a later pass can prove both come from the same
  // archive.
  EXPECT_EQ(read_file(plan_.etag_path), served_etag(kVersion));
  const auto last = downloading_of(status_);
  EXPECT_EQ(last.downloaded, archive_bytes_.size());
  EXPECT_EQ(last.total, archive_bytes_.size());
  const Json request = only_request();
  EXPECT_TRUE(request["range"].is_null());
  EXPECT_TRUE(request["if_range"].is_null());
  EXPECT_TRUE(request["accept_encoding"].is_null());  // byte-exact transfer
}

TEST_F(DownloadTest, ResumesAPartialFileWithItsTag) {
  write_file(plan_.partial_path, archive_bytes_.substr(0, 10'000));
  // The space and line break around the stored tag must be trimmed; the If-Range header checked
  // below is the bare tag.
  write_file(plan_.etag_path, " " + served_etag(kVersion) + "\n");
  auto resumed = download();
  ASSERT_TRUE(resumed.ok()) << resumed.error().message;
  EXPECT_TRUE(*resumed);
  EXPECT_EQ(read_file(plan_.partial_path), archive_bytes_);
  const Json request = only_request();
  // The offset is the size of the partial file: with 10,000 bytes on disk, numbered 0 to 9999, the
  // next one needed is 10000.
  EXPECT_EQ(request["range"], "bytes=10000-");
  EXPECT_EQ(request["if_range"], served_etag(kVersion));
  EXPECT_EQ(downloading_of(status_).total, archive_bytes_.size());
}

TEST_F(DownloadTest, AChangedArchiveStartsOver) {
  // The filler differs from the archive, so any of these bytes surviving would show in the
  // comparison. If-Range carries the old tag, the host answers with the whole file, and the pass
  // has to replace the partial instead of appending to it.
  write_file(plan_.partial_path, std::string(10'000, 'z'));
  write_file(plan_.etag_path, "\"an-older-archive\"");
  auto resumed = download();
  ASSERT_TRUE(resumed.ok());
  EXPECT_FALSE(*resumed);
  EXPECT_EQ(read_file(plan_.partial_path), archive_bytes_);
  EXPECT_EQ(read_file(plan_.etag_path), served_etag(kVersion));
  EXPECT_EQ(only_request()["if_range"], "\"an-older-archive\"");
}

TEST_F(DownloadTest, NoRangeWithoutBothPartialBytesAndATag) {
  struct Case {
    const char* name;
    std::optional<std::string> partial;
    std::optional<std::string> tag;
  };
  // Resuming needs at least one byte on disk and a usable tag. Without a tag nothing proves that
  // the bytes belong to the archive now served, and a tag with a line break inside would split the
  // request header.
  const std::vector<Case> cases = {
      {"empty partial with tag", "", "\"t\""},
      {"partial without tag", std::string(5000, 'z'), std::nullopt},
      {"tag of white space only", std::string(5000, 'z'), " \n\t"},
      {"tag with a line break inside", std::string(5000, 'z'), "\"a\r\nX-Injected: 1\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case left a complete archive and its tag, which would otherwise turn this case
    // into a resume.
    remove_partial_download(plan_.partial_path);
    if (c.partial) write_file(plan_.partial_path, *c.partial);
    if (c.tag) write_file(plan_.etag_path, *c.tag);
    auto resumed = download();
    ASSERT_TRUE(resumed.ok());
    EXPECT_FALSE(*resumed);
    EXPECT_EQ(read_file(plan_.partial_path), archive_bytes_);
    EXPECT_TRUE(only_request()["range"].is_null());
  }
}

TEST_F(DownloadTest, CompanionFollowsTheReplysTag) {
  struct Case {
    const char* name;
    std::string control;
    std::optional<std::string> companion;
  };
  // The switch values are percent-encoded, %22 being the quote. A tag with a control byte or a
  // byte above 0x7E is not stored, but a tab is allowed and the weak prefix is kept as sent.
  const std::vector<Case> cases = {
      {"no ETag", "etag=none", std::nullopt},
      {"ETag with a control byte", "etag=%22a%01b%22", std::nullopt},
      {"ETag with a byte above 0x7E", "etag=%22a%E9%22", std::nullopt},
      {"weak ETag with a tab", "etag=W/%22a%09b%22", "W/\"a\tb\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An old tag must not survive a reply without a usable one. Left in place, it would vouch for
    // bytes that it does not describe.
    write_file(plan_.etag_path, "\"previous\"");
    host_->control(c.control);
    ASSERT_TRUE(download().ok());
    if (c.companion) {
      EXPECT_EQ(read_file(plan_.etag_path), *c.companion);
    } else {
      EXPECT_FALSE(fs::exists(plan_.etag_path));
    }
    EXPECT_EQ(read_file(plan_.partial_path), archive_bytes_);
  }
}

TEST_F(DownloadTest, ACutBodyKeepsItsBytesAndTheNextPassResumes) {
  host_->control("cut_after=700000");
  auto cut = download();
  ASSERT_FALSE(cut.ok());
  expect_error(cut.error(), "BASE_DOWNLOAD_FAILED",
               plan_.archive_url + " 요청 실패: error decoding response body for url (" + plan_.archive_url + ")");
  // A failed pass keeps what arrived, and the tag is already on disk at this point. Together they
  // let the next pass ask for byte 700000 onwards.
  EXPECT_EQ(read_file(plan_.partial_path), archive_bytes_.substr(0, 700'000));
  EXPECT_EQ(read_file(plan_.etag_path), served_etag(kVersion));

  // Without this reset the second pass would be cut as well.
  host_->control("");
  (void)host_->take_requests();
  auto resumed = download();
  ASSERT_TRUE(resumed.ok());
  EXPECT_TRUE(*resumed);
  EXPECT_EQ(only_request()["range"], "bytes=700000-");
  EXPECT_EQ(read_file(plan_.partial_path), archive_bytes_);
}

TEST_F(DownloadTest, AStalledConnectionEndsThePass) {
  host_->control("stall_after=1000");
  // The one-second idle limit replaces the default so that the test ends quickly after the host
  // stops sending at 1000 bytes.
  auto stalled = download(false, std::chrono::seconds(1));
  ASSERT_FALSE(stalled.ok());
  EXPECT_EQ(stalled.error().code, "BASE_DOWNLOAD_FAILED");
  // Just the start of the message is fixed here, so the wording that follows the prefix is left
  // open.
  EXPECT_TRUE(stalled.error().message.starts_with(plan_.archive_url + " 요청 실패: ")) << stalled.error().message;
  EXPECT_EQ(read_file(plan_.partial_path), archive_bytes_.substr(0, 1000));
}

TEST_F(DownloadTest, ACompletePartialFileGoesOnToVerification) {
  write_file(plan_.partial_path, archive_bytes_);
  write_file(plan_.etag_path, served_etag(kVersion));
  auto resumed = download();
  ASSERT_TRUE(resumed.ok()) << resumed.error().message;
  EXPECT_TRUE(*resumed);  // it kept earlier bytes: a failed check leads to one fresh download
  // Offset 3000000 is one past the last byte, 2999999, so the host has nothing left to send. The
  // pass must count this as finished and publish the full size as both downloaded and total.
  EXPECT_EQ(only_request()["range"], "bytes=" + std::to_string(archive_bytes_.size()) + "-");
  EXPECT_EQ(read_file(plan_.partial_path), archive_bytes_);
  const auto last = downloading_of(status_);
  EXPECT_EQ(last.downloaded, archive_bytes_.size());
  EXPECT_EQ(last.total, archive_bytes_.size());
}

TEST_F(DownloadTest, ARangeTheServerCannotServeStartsOverNextTime) {
  // The file claims to be longer than the archive, or the server's Content-Range is junk.
  for (const std::string control : {"", "content_range=bytes%20*/junk"}) {
    SCOPED_TRACE(control);
    host_->control(control);
    // Eight extra bytes put the offset at 3000008, beyond the end of the archive. Both files are
    // written again for each case because the refused pass deletes them.
    write_file(plan_.partial_path, archive_bytes_ + "trailing");
    write_file(plan_.etag_path, served_etag(kVersion));
    auto refused = download();
    ASSERT_FALSE(refused.ok());
    expect_error(refused.error(), "BASE_DOWNLOAD_FAILED", plan_.archive_url + " HTTP 오류: 416 Range Not Satisfiable");
    // Keeping either the bytes or the tag could lead to the same refused request again, so both
    // have to go.
    EXPECT_FALSE(fs::exists(plan_.partial_path));
    EXPECT_FALSE(fs::exists(plan_.etag_path));
  }
}

TEST_F(DownloadTest, LyingContentRangeLeavesTheTotalUnset) {
  // These cover an unknown total, a value without a slash and a control byte after it. The total
  // is only used for progress, so a bad one must not stop the resume.
  for (const std::string control : {"content_range=bytes%2010000-2999999/*", "content_range=bytes%20junk",
                                    "content_range=bytes%200-1/%01"}) {
    SCOPED_TRACE(control);
    host_->control(control);
    write_file(plan_.partial_path, archive_bytes_.substr(0, 10'000));
    write_file(plan_.etag_path, served_etag(kVersion));
    auto resumed = download();
    ASSERT_TRUE(resumed.ok());
    EXPECT_TRUE(*resumed);
    EXPECT_EQ(downloading_of(status_).total, std::nullopt);
    EXPECT_EQ(read_file(plan_.partial_path), archive_bytes_);
  }
}

TEST_F(DownloadTest, A206WithoutAPartialFileIsAFileError) {
  // The host claims to send a continuation although no range was asked for. The file is opened for
  // appending without being created, so the missing partial surfaces as error 2 instead of a file
  // that starts in the middle.
  host_->control("force_206=1");
  auto result = download();
  ASSERT_FALSE(result.ok());
  expect_error(result.error(), "BASE_EXTRACT_FAILED", "partial 이어쓰기 열기 실패: No such file or directory (os error 2)");
}

TEST_F(DownloadTest, ErrorStatusAndRestart) {
  write_file(plan_.partial_path, archive_bytes_.substr(0, 10'000));
  write_file(plan_.etag_path, served_etag(kVersion));
  // The switch pairs a path ending with the status to return, so only the archive request is
  // refused.
  host_->control("fail=.tar.gz:503");
  auto refused = download();
  ASSERT_FALSE(refused.ok());
  expect_error(refused.error(), "BASE_DOWNLOAD_FAILED", plan_.archive_url + " HTTP 오류: 503 Service Unavailable");
  EXPECT_EQ(fs::file_size(plan_.partial_path), 10'000u);  // kept for the next attempt

  host_->control("");
  (void)host_->take_requests();
  // A valid partial and tag are still on disk, so the missing Range header shows that the restart
  // flag overrides them.
  auto restarted = download(/*restarted=*/true);
  ASSERT_TRUE(restarted.ok());
  EXPECT_FALSE(*restarted);
  EXPECT_TRUE(only_request()["range"].is_null());
  EXPECT_EQ(read_file(plan_.partial_path), archive_bytes_);
}

TEST_F(DownloadTest, RefusedStatusIsTheCodeAndItsReasonPhrase) {
  // 599 has no registered reason phrase, which exercises the fixed fallback text. The phrase comes
  // from the code, as the expected messages show.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"404", "404 Not Found"}, {"503", "503 Service Unavailable"}, {"599", "599 <unknown status code>"}};
  auto client = build_download_client();
  for (const auto& [code, text] : cases) {
    SCOPED_TRACE(code);
    host_->control("fail=.tar.gz:" + code + ",.minisig:" + code);
    auto archive = download();
    ASSERT_FALSE(archive.ok());
    expect_error(archive.error(), "BASE_DOWNLOAD_FAILED", plan_.archive_url + " HTTP 오류: " + text);
    auto signature = fetch_provision_text(*client, plan_.signature_url);
    ASSERT_FALSE(signature.ok());
    expect_error(signature.error(), "BASE_DOWNLOAD_FAILED", plan_.signature_url + " HTTP 오류: " + text);
  }
}

TEST_F(DownloadTest, FirstPublicationHoldsWhatTheReplyKeeps) {
  struct Case {
    const char* name;
    std::string control;
    std::string partial;
    std::optional<std::string> tag;
    ProvisionDownloading first;
  };
  // The first row announces a total of 850,000,000 for an archive of 3,000,000 bytes, which proves
  // that the total is taken from Content-Range. In the second row the 5,000 bytes have no tag, so
  // they are dropped and counting starts at 0.
  const std::vector<Case> cases = {
      {"206 resumes at the partial size with the range's total", "content_range=bytes%2010000-2999999/850000000",
       archive_bytes_.substr(0, 10'000), served_etag(kVersion), {10'000, 850'000'000}},
      {"200 starts the count at 0", "", std::string(5'000, 'z'), std::nullopt, {0, archive_bytes_.size()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    remove_partial_download(plan_.partial_path);
    write_file(plan_.partial_path, c.partial);
    if (c.tag) write_file(plan_.etag_path, *c.tag);
    host_->control(c.control);
    // A separate channel keeps progress from the earlier case out of the recorded list.
    StatusChannel channel(ProvisionIdle{});
    // Shared ownership keeps the list alive for the observer, which holds its own copy of the
    // pointer.
    auto published = std::make_shared<std::vector<ProvisionDownloading>>();
    channel.receiver().observe([published](const BaseProvisionStatus& status) {
      if (const auto* d = std::get_if<ProvisionDownloading>(&status)) published->push_back(*d);
    });
    auto client = build_download_client();
    ASSERT_TRUE(download_partial_archive(plan_, *client, false, channel.sender()).ok());
    ASSERT_FALSE(published->empty());
    // The first value matters because a progress bar would jump if a resumed download began at 0
    // or a fresh one began at the old size.
    EXPECT_EQ(published->front().downloaded, c.first.downloaded);
    EXPECT_EQ(published->front().total, c.first.total);
    EXPECT_EQ(published->back().downloaded, archive_bytes_.size());
    EXPECT_EQ(read_file(plan_.partial_path), archive_bytes_);
  }
}

TEST_F(DownloadTest, TextFetches) {
  // 0xFF and 0xFE can never occur in UTF-8. Each is expected to become one U+FFFD, encoded as EF
  // BF BD, instead of failing the fetch.
  write_file(host_root_->path() / "text" / "ok.txt", "abc \xff\xfe def\n");
  auto client = build_download_client();
  auto text = fetch_provision_text(*client, host_->url("/text/ok.txt"));
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "abc \xEF\xBF\xBD\xEF\xBF\xBD def\n");

  auto missing = fetch_provision_text(*client, host_->url("/text/none.txt"));
  ASSERT_FALSE(missing.ok());
  expect_error(missing.error(), "BASE_DOWNLOAD_FAILED", host_->url("/text/none.txt") + " HTTP 오류: 404 Not Found");

  // The test expects nothing to listen on this loopback port, so the connection is refused before
  // any HTTP reply.
  const std::string refused_url = "http://127.0.0.1:9/x.minisig";
  auto refused = fetch_provision_text(*client, refused_url);
  ASSERT_FALSE(refused.ok());
  expect_error(refused.error(), "BASE_DOWNLOAD_FAILED",
               refused_url + " 요청 실패: error sending request for url (" + refused_url + ")");

  // TLS spoken to a plain-HTTP port fails in the handshake.
  const std::string tls_url = "https://127.0.0.1:" + std::to_string(host_->port()) + "/text/ok.txt";
  auto tls = fetch_provision_text(*client, tls_url);
  ASSERT_FALSE(tls.ok());
  EXPECT_EQ(tls.error().code, "BASE_TLS_FAILED") << tls.error().message;
}

TEST_F(DownloadTest, PrepareCreatesTheRootAndDropsOtherVersions) {
  const fs::path root = base_root_ / "nested" / "base";
  // This belongs to 0.9.0 while 1.0.0 is being prepared, so it counts as stale.
  write_file(root / ".sidecar-base-0.9.0.tar.gz.partial", "old");
  auto prepared = prepare_base_download(kVersion, root / kVersion, host_->url("/base"), "KEY");
  ASSERT_TRUE(prepared.ok()) << prepared.error().message;
  EXPECT_TRUE(fs::is_directory(root));
  EXPECT_FALSE(fs::exists(root / ".sidecar-base-0.9.0.tar.gz.partial"));
  EXPECT_EQ(prepared->plan.partial_path, root / ".sidecar-base-1.0.0.tar.gz.partial");
  ASSERT_TRUE(prepared->client.config().connect_timeout);
  EXPECT_EQ(*prepared->client.config().connect_timeout, std::chrono::seconds(10));
  // A total limit would end a slow download that is still making progress. Stalls are left to the
  // idle limit.
  EXPECT_FALSE(prepared->client.config().total_timeout);
}

TEST_F(DownloadTest, FullDisk) {
  // 20 MiB is about 0.02 GB, which the message rounds to 0.0.
  SmallTmpfs small(20);
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  const fs::path root = small.path() / "base";

  auto prepared = prepare_base_download(kVersion, root / kVersion, host_->url("/base"), "KEY");
  ASSERT_FALSE(prepared.ok());
  expect_error(prepared.error(), "BASE_DISK_INSUFFICIENT",
               "처리 엔진 설치에 약 2.8GB의 여유 공간이 필요하지만 현재 0.0GB만 사용할 수 있습니다. 공간을 확보한 뒤 다시 "
               "시도해 주세요.");

  // 30,000,000 bytes cannot fit into 20 MiB, so the disk fills during the transfer. Building the
  // plan directly goes around the free space check that prepare_base_download() has just failed.
  serve("9.9.9", random_bytes(30'000'000, 9));
  auto plan = make_base_download_plan("9.9.9", root / "9.9.9", host_->url("/base"), "KEY");
  auto client = build_download_client();
  auto result = download_partial_archive(*plan, *client, false, status_.sender());
  ASSERT_FALSE(result.ok());
  expect_error(result.error(), "BASE_DISK_INSUFFICIENT",
               "다운로드 쓰기 중 디스크 공간이 부족합니다: No space left on device (os error 28)");
  // The served folder is shared by the suite, so the extra version is removed again.
  fs::remove_all(served_path("9.9.9").parent_path());
}

TEST_F(DownloadTest, DownloadVerifyAndExtractEndToEnd) {
  if (!minisign_available()) GTEST_SKIP() << "minisign is not installed";
  TempDir work;
  const auto keys = MinisignKeys::generate(work.path(), "k");
  write_tar_gz(work / "a.tar.gz", {file_entry("base-version.txt", "2.0.0\n"), file_entry("python.exe", "MZ")});
  const std::string archive = read_file(work / "a.tar.gz");
  serve("2.0.0", archive);
  // The archive has to be served before this line, since the signature is made over the served
  // file.
  write_file(fs::path(served_path("2.0.0").string() + ".minisig"), keys.sign(served_path("2.0.0")));
  // The checksum file uses the sha256sum layout: the hex digest, two spaces, then the file name.
  write_file(fs::path(served_path("2.0.0").string() + ".sha256"), sha256_hex(archive) + "  sidecar-base-2.0.0.tar.gz\n");

  const fs::path target = base_root_ / "2.0.0";
  auto prepared = prepare_base_download("2.0.0", target, host_->url("/base"), keys.public_key);
  ASSERT_TRUE(prepared.ok());
  const auto& plan = prepared->plan;
  ASSERT_TRUE(download_partial_archive(plan, prepared->client, false, status_.sender()).ok());
  auto signature = fetch_provision_text(prepared->client, plan.signature_url);
  auto checksum = fetch_provision_text(prepared->client, plan.checksum_url);
  ASSERT_TRUE(signature.ok() && checksum.ok());
  // Signature and checksum are both checked on the partial file before extraction, so nothing is
  // unpacked from an archive that failed either check.
  ASSERT_TRUE(verify_archive_signature(plan.partial_path, *signature, plan.public_key).ok());
  ASSERT_TRUE(verify_archive_sha256(plan.partial_path, *checksum).ok());
  ASSERT_TRUE(extract_base_archive(plan.partial_path, target).ok());
  // Passing the partial path is enough to remove the tag file as well, as the checks below
  // confirm.
  remove_partial_download(plan.partial_path);
  EXPECT_EQ(read_file(target / "base-version.txt"), "2.0.0\n");
  EXPECT_FALSE(fs::exists(plan.partial_path));
  EXPECT_FALSE(fs::exists(plan.etag_path));
  fs::remove_all(served_path("2.0.0").parent_path());
}

}  // namespace
}  // namespace qv
