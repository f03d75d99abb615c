// The provisioning task against fixture bases on disk: planning, migration, launch
// attempts, retries and the commands that report and restart it.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "app/command_table.h"
#include "auth/auth_state.h"
#include "commands/commands.h"
#include "lib/unique_fd.h"
#include "provisioner/task_harness.h"
#include "sidecar/sidecar_health.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::eventually;
using testing::launch_records;
using testing::make_fixture_base;
using testing::make_resource_dir;
using testing::process_running;
using testing::StatusRecorder;
using testing::TaskHarness;

const std::string kStartDownload = R"({"phase":"downloading","downloaded":0,"total":null})";
const std::string kIdle = R"({"phase":"idle"})";
const std::string kReady = R"({"phase":"ready"})";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

std::string command_reply(App& app, CommandOutcome (*command)(App&, const CommandArgs&), const char* name) {
  const InvokePayload payload = Json::object();
  auto outcome = command(app, CommandArgs(name, payload));
  EXPECT_TRUE(outcome.ok());
  return outcome ? outcome->json : std::string();
}

// The failed status of a plan without a readable stamp, up to the stamp's path.
const std::string kStampUnreadable =
    R"({"phase":"failed","code":"SIDECAR_SPAWN_FAILED","message":"volatile required-base-version stamp unreadable at )";
const std::string kEngineStartFailed =
    R"({"phase":"failed","code":"SIDECAR_SPAWN_FAILED","message":"처리 엔진을 시작하지 못했습니다. 다시 시도해 주세요.","retryable":true})";

TEST(ProvisioningTaskTest, MissingRequiredStampFailsTheStatusWithARetryAndLaunchesNothing) {
  TaskHarness harness;
  StatusRecorder recorder(harness.status_channel().receiver());
  ::testing::internal::CaptureStderr();
  harness.run();
  const auto lines = lines_of(::testing::internal::GetCapturedStderr());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("sidecar launch resolution failed: AppError { stage: \"sidecar_spawn\", code: "
                                   "\"SIDECAR_SPAWN_FAILED\", message: \"volatile required-base-version stamp "
                                   "unreadable at "))
      << lines[0];
  const auto seen = recorder.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], kIdle);
  EXPECT_TRUE(seen[1].starts_with(kStampUnreadable)) << seen[1];
  EXPECT_TRUE(seen[1].ends_with(R"(","retryable":true})")) << seen[1];
  EXPECT_EQ(harness.published_url(), std::nullopt);
  EXPECT_EQ(command_reply(harness.app(), commands::base_provision_status, "base_provision_status"), seen[1]);
}

TEST(ProvisioningTaskTest, RetryPublishesDownloadingBeforeItReturnsAndAFailedPlanPublishesItsFailure) {
  TaskHarness harness;
  harness.status_channel().sender().send(ProvisionFailed{"BASE_DOWNLOAD_FAILED", "이전 실패", true});
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(command_reply(harness.app(), commands::retry_base_provision, "retry_base_provision"), "null");
  // Read at once: the earlier failure is never seen again. The task may already have ended
  // with a failure of its own (a busy machine runs it before this read).
  const std::string at_once = command_reply(harness.app(), commands::base_provision_status, "base_provision_status");
  EXPECT_TRUE(at_once == kStartDownload || at_once.starts_with(kStampUnreadable)) << at_once;
  harness.wait_until_idle();
  (void)::testing::internal::GetCapturedStderr();
  // Not left on the progress card: the gate gets the failure and its retry.
  EXPECT_TRUE(command_reply(harness.app(), commands::base_provision_status, "base_provision_status")
                  .starts_with(kStampUnreadable));
}

TEST(ProvisioningTaskTest, InstalledBaseIsReadyAtOnceAndItsHealthySidecarPublished) {
  TaskHarness harness;
  make_resource_dir(harness.resource_dir(), "1.4.0\n");
  make_fixture_base(harness.version_dir("1.4.0"), "1.4.0");
  StatusRecorder recorder(harness.status_channel().receiver());
  harness.run();
  EXPECT_EQ(recorder.seen(), (std::vector<std::string>{kIdle, kReady}));
  const auto url = harness.published_url();
  ASSERT_TRUE(url.has_value());
  EXPECT_TRUE(url->starts_with("http://127.0.0.1:"));
  auto health = check_sidecar_health(harness.sidecar(), 1s);
  ASSERT_TRUE(health.ok()) << app_error_debug_fmt(health.error());
  EXPECT_EQ(health->service, "quorvantix");

  // Killed after publication: the URL stays, and requests fail on their own.
  auto child = take_sidecar_child(harness.sidecar());
  ASSERT_NE(child, nullptr);
  child->kill();
  child->wait();
  EXPECT_EQ(harness.published_url(), url);
  auto after = check_sidecar_health(harness.sidecar(), 1s);
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.error().message, "error sending request for url (" + *url + "/health)");
}

TEST(ProvisioningTaskTest, InstallFolderBaseIsMigratedWithoutAnyRequest) {
  // The download URL points at a closed port: any request would fail the task.
  TaskHarness harness;
  make_resource_dir(harness.resource_dir(), "1.4.0");
  make_fixture_base(harness.resource_dir() / "base", "1.4.0");
  StatusRecorder recorder(harness.status_channel().receiver());
  ::testing::internal::CaptureStderr();
  harness.run();
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(lines_of(errors), std::vector<std::string>{"migrated install-dir base v1.4.0 -> " +
                                                        harness.version_dir("1.4.0").string()});
  EXPECT_EQ(recorder.seen(), (std::vector<std::string>{kIdle, kStartDownload, kReady}));
  EXPECT_TRUE(std::filesystem::exists(harness.version_dir("1.4.0") / "python.exe"));
  EXPECT_FALSE(std::filesystem::exists(harness.resource_dir() / "base"));
  EXPECT_TRUE(harness.published_url().has_value());
}

TEST(ProvisioningTaskTest, ThreeFailedLaunchesFailTheStatusWithARetryAndPublishNoUrl) {
  TaskHarness harness;
  make_resource_dir(harness.resource_dir(), "1.4.0");
  make_fixture_base(harness.version_dir("1.4.0"), "1.4.0", R"({"exit_at_start": 3})");
  StatusRecorder recorder(harness.status_channel().receiver());
  ::testing::internal::CaptureStderr();
  harness.start();
  harness.wait_until_idle();
  const auto lines = lines_of(::testing::internal::GetCapturedStderr());
  ASSERT_EQ(lines.size(), 4u);
  const std::string record =
      R"(AppError { stage: "sidecar_health", code: "SIDECAR_HEALTH_FAILED", message: "Sidecar did not become healthy", retryable: true })";
  EXPECT_EQ(lines[0], "sidecar health attempt 1/3 failed: " + record);
  EXPECT_EQ(lines[1], "sidecar health attempt 2/3 failed: " + record);
  EXPECT_EQ(lines[2], "sidecar health attempt 3/3 failed: " + record);
  EXPECT_EQ(lines[3], "sidecar failed to start after 3 attempts; giving up (base URL stays unpublished)");
  // Never ready: the workspace stays behind the gate, which offers its retry.
  EXPECT_EQ(recorder.seen(), (std::vector<std::string>{kIdle, kEngineStartFailed}));
  EXPECT_EQ(harness.published_url(), std::nullopt);
  EXPECT_EQ(harness.sidecar().child, nullptr);
  EXPECT_EQ(launch_records(harness.version_dir("1.4.0")).size(), 3u);
}

TEST(ProvisioningTaskTest, StartWhileATaskRunsPublishesNothingAndStartsNothing) {
  TaskHarness harness;
  make_resource_dir(harness.resource_dir(), "1.4.0");
  make_fixture_base(harness.version_dir("1.4.0"), "1.4.0", R"({"start_delay_s": 1.5})");
  StatusRecorder recorder(harness.status_channel().receiver());
  harness.start();
  ASSERT_TRUE(eventually([&] { return !launch_records(harness.version_dir("1.4.0")).empty(); }));
  ASSERT_TRUE(harness.provisioner().running);
  EXPECT_EQ(command_reply(harness.app(), commands::retry_base_provision, "retry_base_provision"), "null");
  EXPECT_EQ(testing::describe(harness.status()), kIdle);
  harness.wait_until_idle();
  EXPECT_EQ(recorder.seen(), (std::vector<std::string>{kIdle, kReady}));
  EXPECT_EQ(launch_records(harness.version_dir("1.4.0")).size(), 1u);
  EXPECT_TRUE(harness.published_url().has_value());
}

// The one engine process of the launch that is still running.
pid_t running_engine(const fs::path& base) {
  const auto records = launch_records(base);
  const auto held = std::find_if(records.begin(), records.end(),
                                 [](const auto& record) { return process_running(record.pid); });
  return held == records.end() ? 0 : held->pid;
}

TEST(ProvisioningTaskTest, AnEngineThatDiedIsLaunchedAgainWhenARequestNeedsIt) {
  TaskHarness harness;
  make_resource_dir(harness.resource_dir(), "1.4.0");
  make_fixture_base(harness.version_dir("1.4.0"), "1.4.0");
  harness.run();
  const auto first_url = harness.published_url();
  ASSERT_TRUE(first_url.has_value());
  const pid_t first_pid = running_engine(harness.version_dir("1.4.0"));
  ASSERT_NE(first_pid, 0);

  // Crashed (or killed from outside) long after its healthy start.
  ASSERT_EQ(::kill(first_pid, SIGKILL), 0);
  ASSERT_TRUE(eventually([&] { return sidecar_child_exited(harness.sidecar()); }));
  ::testing::internal::CaptureStderr();
  auto responder = std::make_shared<testing::RecordingResponder>();
  dispatch_page_call(harness.app(), InvokeCall{"check_sidecar_health", Json::object(), responder});
  ASSERT_TRUE(responder->wait(60));
  harness.wait_until_idle();
  ASSERT_TRUE(responder->resolved()) << responder->json();
  const std::string health = responder->json();
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(Json::parse(health)["service"], "quorvantix") << health;
  EXPECT_EQ(lines_of(errors), std::vector<std::string>{"sidecar exited; launching it again"});
  const auto second_url = harness.published_url();
  ASSERT_TRUE(second_url.has_value());
  EXPECT_NE(second_url, first_url);
  EXPECT_EQ(testing::describe(harness.status()), kReady);
  EXPECT_NE(running_engine(harness.version_dir("1.4.0")), 0);
}

TEST(ProvisioningTaskTest, AnEngineThatCannotBeStartedAgainFailsTheStatusAndTheRetryRecovers) {
  TaskHarness harness;
  make_resource_dir(harness.resource_dir(), "1.4.0");
  make_fixture_base(harness.version_dir("1.4.0"), "1.4.0");
  harness.run();
  const pid_t first_pid = running_engine(harness.version_dir("1.4.0"));
  ASSERT_NE(first_pid, 0);

  testing::write_file(harness.version_dir("1.4.0") / "fixture-sidecar.json", R"({"exit_at_start": 3})");
  ASSERT_EQ(::kill(first_pid, SIGKILL), 0);
  ASSERT_TRUE(eventually([&] { return sidecar_child_exited(harness.sidecar()); }));
  StatusRecorder recorder(harness.status_channel().receiver());
  ::testing::internal::CaptureStderr();
  relaunch_sidecar_if_exited(harness.app());
  harness.wait_until_idle();
  const auto lines = lines_of(::testing::internal::GetCapturedStderr());
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "sidecar exited; launching it again");
  EXPECT_EQ(lines[4], "sidecar failed to start after 3 attempts; giving up (base URL stays unpublished)");
  EXPECT_EQ(recorder.seen(), (std::vector<std::string>{kReady, kEngineStartFailed}));
  // The dead engine's URL is withdrawn: waiters do not get an address that answers nothing.
  EXPECT_EQ(harness.published_url(), std::nullopt);

  // Nothing is held any more, so a later request starts nothing on its own; the retry does.
  relaunch_sidecar_if_exited(harness.app());
  EXPECT_FALSE(harness.provisioner().running);
  fs::remove(harness.version_dir("1.4.0") / "fixture-sidecar.json");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(command_reply(harness.app(), commands::retry_base_provision, "retry_base_provision"), "null");
  harness.wait_until_idle();
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::describe(harness.status()), kReady);
  EXPECT_TRUE(check_sidecar_health(harness.sidecar(), 1s).ok());
}

TEST(ProvisioningTaskTest, RetryAfterReadyRelaunchesAndStopsThePreviousSidecar) {
  TaskHarness harness;
  make_resource_dir(harness.resource_dir(), "1.4.0");
  make_fixture_base(harness.version_dir("1.4.0"), "1.4.0");
  harness.run();
  const auto first_url = harness.published_url();
  ASSERT_TRUE(first_url.has_value());
  // A slow machine may need a second attempt before the first engine answers: count from here.
  const auto first_records = launch_records(harness.version_dir("1.4.0"));
  const auto held = std::find_if(first_records.begin(), first_records.end(),
                                 [](const auto& record) { return process_running(record.pid); });
  ASSERT_NE(held, first_records.end());
  const pid_t first_pid = held->pid;

  StatusRecorder recorder(harness.status_channel().receiver());
  harness.run(/*retry=*/true);
  EXPECT_EQ(recorder.seen(), (std::vector<std::string>{kReady, kStartDownload, kReady}));
  EXPECT_TRUE(eventually([&] { return !process_running(first_pid); }));
  const auto second_url = harness.published_url();
  ASSERT_TRUE(second_url.has_value());
  EXPECT_NE(second_url, first_url);
  EXPECT_TRUE(check_sidecar_health(harness.sidecar(), 1s).ok());
}

TEST(ProvisioningTaskTest, RelaunchThatNeverBecomesHealthyFailsTheStatusAndLeavesTheOldUrl) {
  TaskHarness harness;
  make_resource_dir(harness.resource_dir(), "1.4.0");
  make_fixture_base(harness.version_dir("1.4.0"), "1.4.0");
  harness.run();
  const auto first_url = harness.published_url();
  ASSERT_TRUE(first_url.has_value());
  // A slow machine may need a second attempt before the first engine answers: count from here.
  const auto first_records = launch_records(harness.version_dir("1.4.0"));
  const auto held = std::find_if(first_records.begin(), first_records.end(),
                                 [](const auto& record) { return process_running(record.pid); });
  ASSERT_NE(held, first_records.end());
  const pid_t first_pid = held->pid;

  // Every later start of the engine exits at once.
  testing::write_file(harness.version_dir("1.4.0") / "fixture-sidecar.json", R"({"exit_at_start": 3})");
  ::testing::internal::CaptureStderr();
  harness.run(/*retry=*/true);
  (void)::testing::internal::GetCapturedStderr();

  // The held sidecar was stopped when the first new child was stored; its URL stays.
  EXPECT_TRUE(eventually([&] { return !process_running(first_pid); }));
  EXPECT_EQ(harness.published_url(), first_url);
  EXPECT_EQ(testing::describe(harness.status()), kEngineStartFailed);
  EXPECT_EQ(harness.sidecar().child, nullptr);
  EXPECT_EQ(launch_records(harness.version_dir("1.4.0")).size(), first_records.size() + 3);
  auto health = check_sidecar_health(harness.sidecar(), 1s);
  ASSERT_FALSE(health.ok());
  EXPECT_EQ(health.error().message, "error sending request for url (" + *first_url + "/health)");
}

// Asks the app for `command` as the page does and waits for its answer.
std::shared_ptr<testing::RecordingResponder> page_call(App& app, const std::string& command, const Json& args) {
  auto responder = std::make_shared<testing::RecordingResponder>();
  dispatch_page_call(app, InvokeCall{command, args, responder});
  EXPECT_TRUE(responder->wait(120)) << command << " got no answer";
  return responder;
}

// How an engine that was healthy stops answering while its port still takes connections.
enum class Hang {
  Stopped,  // the process is stopped (SIGSTOP): the system still accepts for it
  Silent,   // the fixture's switch: it takes every request and answers none
};

struct EngineRequest {
  const char* command;
  const char* args;  // JSON
  const char* path;  // of the request it makes
  // The sidecar client's whole-request limit: short for "/process" so that its own request
  // fails in seconds; the program's 300 s for the health check, which has the probe limit.
  std::chrono::milliseconds request_limit;
  Hang hang;
};

void PrintTo(const EngineRequest& request, std::ostream* out) { *out << request.command; }

class HungEngineTest : public ::testing::TestWithParam<EngineRequest> {};

TEST_P(HungEngineTest, AnEngineThatStopsAnsweringIsReplacedAndTheNextRequestReachesTheNewOne) {
  TaskHarness harness({"http://127.0.0.1:9/base", "", testing::fast_launch_timings()}, GetParam().request_limit);
  harness.app().manage(std::make_shared<AuthState>(AuthConfig{}, HttpClient{}));
  make_resource_dir(harness.resource_dir(), "1.4.0");
  make_fixture_base(harness.version_dir("1.4.0"), "1.4.0");
  harness.run();
  const auto first_url = harness.published_url();
  ASSERT_TRUE(first_url.has_value());
  const pid_t hung = running_engine(harness.version_dir("1.4.0"));
  ASSERT_NE(hung, 0);
  const fs::path switches = harness.version_dir("1.4.0") / "fixture-sidecar.json";
  if (GetParam().hang == Hang::Stopped) {
    ASSERT_EQ(::kill(hung, SIGSTOP), 0);
  } else {
    testing::write_file(switches, R"({"hang": true})");
  }

  const Json args = Json::parse(GetParam().args);
  ::testing::internal::CaptureStderr();
  const auto asked = std::chrono::steady_clock::now();
  auto failed = page_call(harness.app(), GetParam().command, args);
  const auto took = std::chrono::steady_clock::now() - asked;
  // The engine launched next answers again.
  fs::remove(switches);
  auto retried = page_call(harness.app(), GetParam().command, args);
  harness.wait_until_idle();
  const auto lines = lines_of(::testing::internal::GetCapturedStderr());

  ASSERT_FALSE(failed->resolved());
  EXPECT_EQ(Json::parse(failed->json())["message"], "error sending request for url (" + *first_url + GetParam().path + ")");
  // Its own request, then the health check that decides the replacement: each within its
  // limit (2 s and 1 s here; the health check's own request 1 s, never the client's 300 s).
  EXPECT_LT(took, 60s);
  EXPECT_EQ(lines, std::vector<std::string>{"sidecar at " + *first_url +
                                            " did not answer its health check; launching it again"});
  // "다시 시도" reaches a working engine, and the hung one is ended and reaped.
  ASSERT_TRUE(retried->resolved()) << retried->json();
  const auto second_url = harness.published_url();
  ASSERT_TRUE(second_url.has_value());
  EXPECT_NE(second_url, first_url);
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(hung)));
  EXPECT_EQ(testing::describe(harness.status()), kReady);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, HungEngineTest,
    ::testing::Values(EngineRequest{"process_document", R"({"pdfPath":"/a.pdf"})", "/process", 2s, Hang::Stopped},
                      EngineRequest{"process_document", R"({"pdfPath":"/a.pdf"})", "/process", 2s, Hang::Silent},
                      EngineRequest{"check_sidecar_health", "{}", "/health", kSidecarRequestTimeout, Hang::Stopped},
                      EngineRequest{"check_sidecar_health", "{}", "/health", kSidecarRequestTimeout, Hang::Silent}),
    [](const auto& info) {
      return std::string(info.param.command) + (info.param.hang == Hang::Stopped ? "_stopped" : "_silent");
    });

TEST(ProvisioningTaskTest, AProcessingThatTakesLongerThanTheProbeLimitStillGetsItsReply) {
  TaskHarness harness;
  harness.app().manage(std::make_shared<AuthState>(AuthConfig{}, HttpClient{}));
  make_resource_dir(harness.resource_dir(), "1.4.0");
  // The fast timings give each health request 1 s; "/process" keeps the client's limit.
  make_fixture_base(harness.version_dir("1.4.0"), "1.4.0", R"({"process_delay_s": 2.5})");
  harness.run();
  ASSERT_TRUE(harness.published_url().has_value());
  const fs::path pdf = harness.version_dir("1.4.0") / "a.pdf";
  testing::write_file(pdf, "%PDF-1.4\n");
  auto processed = page_call(harness.app(), "process_document", Json{{"pdfPath", pdf.string()}});
  ASSERT_TRUE(processed->resolved()) << processed->json();
  EXPECT_EQ(Json::parse(processed->json())["ok"], true);
}

TEST(ProvisioningTaskTest, AnEngineThatNeverAnswersFromItsStartEndsTheLaunchWithinItsAnnouncedBudget) {
  SidecarLaunchTimings timings = testing::fast_launch_timings();
  timings.health_probes = 10;
  // The program's client: without the probe limit, each probe would wait its 300 s.
  TaskHarness harness({"http://127.0.0.1:9/base", "", timings});
  make_resource_dir(harness.resource_dir(), "1.4.0");
  make_fixture_base(harness.version_dir("1.4.0"), "1.4.0", R"({"hang": true})");
  ::testing::internal::CaptureStderr();
  harness.start();
  ASSERT_TRUE(eventually([&] { return sidecar_launch_until(harness.sidecar()).has_value(); }));
  const auto announced = *sidecar_launch_until(harness.sidecar());
  harness.wait_until_idle();
  const auto ended = std::chrono::steady_clock::now();
  (void)::testing::internal::GetCapturedStderr();
  // Past the announcement only by the kill of the last hung engine and this test's polling.
  EXPECT_LT(ended, announced + 10s);
  EXPECT_EQ(testing::describe(harness.status()), kEngineStartFailed);
  EXPECT_EQ(harness.published_url(), std::nullopt);
  EXPECT_FALSE(sidecar_launch_until(harness.sidecar()).has_value());
  EXPECT_EQ(launch_records(harness.version_dir("1.4.0")).size(), 3u);
  for (const auto& record : launch_records(harness.version_dir("1.4.0"))) {
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(record.pid)));
  }
}

// Replaces `path` with a named pipe: whoever reads it waits until the test writes it.
void make_held_file(const fs::path& path) {
  fs::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
}

// Writes `text` to the held file once its reader waits on it; false when no reader came.
bool release_held_file(const fs::path& path, const std::string& text) {
  int writer = -1;
  // Opening without blocking succeeds only while someone has the pipe open for reading.
  if (!eventually([&] { return (writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; })) {
    return false;
  }
  UniqueFd held(writer);
  return ::write(held.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

struct EarlyEnd {
  const char* name;
  const char* stamp;  // what the required-version stamp holds when the relaunch reads it
  const char* status_prefix;
};

class RelaunchEndedEarlyTest : public ::testing::TestWithParam<EarlyEnd> {};

TEST_P(RelaunchEndedEarlyTest, ARelaunchThatEndsBeforeLaunchingEndsItsAnnouncementAndItsWaitersAtOnce) {
  // The program's timings: an announced relaunch may take 145 s.
  TaskHarness harness({"http://127.0.0.1:9/base", "", SidecarLaunchTimings{}});
  make_resource_dir(harness.resource_dir(), "1.4.0");
  make_fixture_base(harness.version_dir("1.4.0"), "1.4.0");
  harness.run();
  ASSERT_TRUE(harness.published_url().has_value());
  // The relaunch reads the stamp only when the test lets it, so that a request waits on the
  // announcement first.
  make_held_file(harness.resource_dir() / "sidecar" / "required-base-version.txt");
  ASSERT_EQ(::kill(running_engine(harness.version_dir("1.4.0")), SIGKILL), 0);
  ASSERT_TRUE(eventually([&] { return sidecar_child_exited(harness.sidecar()); }));
  ::testing::internal::CaptureStderr();
  relaunch_sidecar_if_exited(harness.app());
  ASSERT_TRUE(sidecar_launch_until(harness.sidecar()).has_value());

  // A request with no time of its own: it waits only because a launch is announced.
  std::promise<Result<std::string>> waited;
  std::thread request([&] { waited.set_value(wait_for_sidecar_ready(harness.sidecar(), 0ms)); });
  const bool released = release_held_file(harness.resource_dir() / "sidecar" / "required-base-version.txt",
                                          GetParam().stamp);
  const auto released_at = std::chrono::steady_clock::now();
  auto answer = waited.get_future();
  const bool answered = answer.wait_for(120s) == std::future_status::ready;
  const auto took = std::chrono::steady_clock::now() - released_at;
  request.join();
  harness.wait_until_idle();
  (void)::testing::internal::GetCapturedStderr();

  ASSERT_TRUE(released);
  ASSERT_TRUE(answered);
  const auto url = answer.get();
  ASSERT_FALSE(url.ok());
  EXPECT_EQ(url.error(), app_error_sidecar_health_failed("sidecar not ready (timeout)"));
  // The relaunch's 145 s are not sat out: the request ends with the run.
  EXPECT_LT(took, 30s);
  EXPECT_FALSE(sidecar_launch_until(harness.sidecar()).has_value());
  EXPECT_TRUE(testing::describe(harness.status()).starts_with(GetParam().status_prefix))
      << testing::describe(harness.status());
}

INSTANTIATE_TEST_SUITE_P(
    Ends, RelaunchEndedEarlyTest,
    ::testing::Values(
        // No plan: the stamp is empty.
        EarlyEnd{"plan_fails", "", R"({"phase":"failed","code":"SIDECAR_SPAWN_FAILED","message":"volatile required-base-version stamp is empty)"},
        // The installed base is not the one required, and getting it fails.
        EarlyEnd{"provisioning_fails", "1.5.0\n", R"({"phase":"failed",)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProvisioningTaskTest, ARequestThatFindsTheEngineBeingRelaunchedWaitsForTheWholeLaunch) {
  TaskHarness harness;
  make_resource_dir(harness.resource_dir(), "1.4.0");
  make_fixture_base(harness.version_dir("1.4.0"), "1.4.0");
  harness.run();
  const auto first_url = harness.published_url();
  ASSERT_TRUE(first_url.has_value());
  // The next engine takes longer to start than the request's own wait.
  testing::write_file(harness.version_dir("1.4.0") / "fixture-sidecar.json", R"({"start_delay_s": 1})");
  ASSERT_EQ(::kill(running_engine(harness.version_dir("1.4.0")), SIGKILL), 0);
  ASSERT_TRUE(eventually([&] { return sidecar_child_exited(harness.sidecar()); }));
  ::testing::internal::CaptureStderr();
  relaunch_sidecar_if_exited(harness.app());
  auto url = wait_for_sidecar_ready(harness.sidecar(), 100ms);
  harness.wait_until_idle();
  (void)::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(url.ok()) << app_error_debug_fmt(url.error());
  EXPECT_NE(*url, *first_url);
  EXPECT_EQ(harness.published_url(), *url);
}

TEST(SidecarLaunchBudgetTest, CoversEveryProbeAndPauseOfTheAttemptsLeft) {
  const SidecarLaunchTimings timings;
  // Three attempts of 150 probes 200 ms apart and two 5 s pauses: at least 100 s.
  EXPECT_GE(sidecar_launch_budget(timings, 3), 100s);
  EXPECT_GE(sidecar_launch_budget(timings, 1), 30s);
  EXPECT_LT(sidecar_launch_budget(timings, 1), sidecar_launch_budget(timings, 2));
  EXPECT_EQ(sidecar_launch_budget(timings, 0), 0ms);
}

TEST(ProvisioningTaskTest, AnEngineThatDiesWhileItsLaunchIsStillEndingIsLaunchedAgain) {
  TaskHarness harness;
  make_resource_dir(harness.resource_dir(), "1.4.0");
  make_fixture_base(harness.version_dir("1.4.0"), "1.4.0");
  std::optional<std::string> first_url;
  bool killed = false;
  // "ready" is published by the task after its launch and before it ends: the engine dies
  // right there, and a request notices it while the task still runs.
  harness.status_channel().receiver().observe([&](const BaseProvisionStatus& status) {
    if (killed || !std::holds_alternative<ProvisionReady>(status)) return;
    killed = true;
    first_url = harness.published_url();
    ::kill(running_engine(harness.version_dir("1.4.0")), SIGKILL);
    ASSERT_TRUE(eventually([&] { return sidecar_child_exited(harness.sidecar()); }));
    relaunch_sidecar_if_exited(harness.app());
  });
  ::testing::internal::CaptureStderr();
  harness.start();
  const bool relaunched = eventually(
      [&] {
        const auto url = harness.published_url();
        return killed && url && url != first_url;
      },
      60s);
  harness.wait_until_idle();
  (void)::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(killed);
  ASSERT_TRUE(first_url.has_value());
  EXPECT_TRUE(relaunched) << "no engine after the first one died";
  EXPECT_TRUE(check_sidecar_health(harness.sidecar(), 1s).ok());
}

}  // namespace
}  // namespace qv
