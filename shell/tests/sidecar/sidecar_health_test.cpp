/*
 * Checks how the shell waits for a sidecar's URL, asks its /health address and turns the reply
 * into a status or an error. The URL travels through a BaseUrlChannel whose receiver sits in
 * SidecarState; wait_for_sidecar_ready waits on it, and check_sidecar_health then sends the probe
 * and decodes the body. Failures along this path end as the same kind of AppError and differ in
 * their message. The waiting and decoding tests need no process, while the CheckSidecarHealthTest
 * fixture launches a real sidecar, publishes its URL by hand and changes its behaviour through a
 * settings file between probes.
 */
#include "sidecar/sidecar_health.h"

#include <gtest/gtest.h>

#include <thread>

#include "commands/commands.h"
#include "sidecar/fixture_base.h"
#include "sidecar/sidecar_launch.h"
#include "support/fake_platform.h"
#include "support/stalling_server.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::make_fixture_base;
using testing::TempDir;
using testing::write_file;

AppError health_error(const std::string& message) { return app_error_sidecar_health_failed(message); }

TEST(WaitForSidecarReadyTest, PublishedUrlIsReturnedAtOnce) {
  BaseUrlChannel channel(std::string("http://127.0.0.1:4321"));
  SidecarState state(make_sidecar_client(), channel.receiver());
  // A wait of zero still succeeds, so the current value has to be looked at before the deadline
  // is.
  auto url = wait_for_sidecar_ready(state, 0ms);
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(*url, "http://127.0.0.1:4321");
}

TEST(WaitForSidecarReadyTest, UrlPublishedDuringTheWaitIsReturned) {
  BaseUrlChannel channel(std::nullopt);
  SidecarState state(make_sidecar_client(), channel.receiver());
  std::thread publisher([sender = channel.sender()] {
    std::this_thread::sleep_for(50ms);
    sender.send(std::nullopt);  // a change that is still no URL keeps the wait going
    std::this_thread::sleep_for(50ms);
    sender.send(std::string("http://127.0.0.1:5555"));
  });
  // The 30 s are only a ceiling for a slow machine; the URL is due after about 100 ms.
  auto url = wait_for_sidecar_ready(state, 30s);
  publisher.join();
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(*url, "http://127.0.0.1:5555");
}

TEST(WaitForSidecarReadyTest, NoUrlWithinTheDurationIsATimeout) {
  BaseUrlChannel channel(std::nullopt);
  SidecarState state(make_sidecar_client(), channel.receiver());
  auto url = wait_for_sidecar_ready(state, 100ms);
  ASSERT_FALSE(url.ok());
  EXPECT_EQ(url.error(), health_error("sidecar not ready (timeout)"));
  // The state's own receiver was not consumed by the wait.
  EXPECT_EQ(state.base_url_rx.borrow(), std::nullopt);
}

// One reply body and what decoding it should give; the name becomes part of the test's name.
struct DecodeCase {
  std::string name;
  std::string body;
  std::optional<SidecarHealth> health;  // nullopt: decoding fails
};

class DecodeSidecarHealthTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeSidecarHealthTest, ReadsTwoStringMembersOrATwoStringArray) {
  // Nothing is contacted: the URL only serves the error text, which names the address but neither
  // the body nor the member that was wrong.
  auto health = decode_sidecar_health(GetParam().body, "http://127.0.0.1:1/health");
  if (GetParam().health) {
    ASSERT_TRUE(health.ok()) << GetParam().body;
    EXPECT_EQ(*health, *GetParam().health);
  } else {
    ASSERT_FALSE(health.ok()) << GetParam().body;
    EXPECT_EQ(health.error().to_string(), "error decoding response body for url (http://127.0.0.1:1/health)");
  }
}

// Objects and arrays differ in strictness: an unknown third member is skipped, a third array
// element is refused. A skipped member must still be valid JSON of bounded depth, so the last case
// fails although status and service are fine. The names use underscores because the test framework
// allows no blanks or hyphens in them.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeSidecarHealthTest,
    ::testing::Values(
        DecodeCase{"object", R"({"status":"ok","service":"quorvantix"})", SidecarHealth{"ok", "quorvantix"}},
        DecodeCase{"third_member_ignored", R"({"service":"s","status":"ok","v":{"status":1}})", SidecarHealth{"ok", "s"}},
        DecodeCase{"array_of_two", R"(["ok","s"])", SidecarHealth{"ok", "s"}},
        DecodeCase{"missing_service", R"({"status":"ok"})", std::nullopt},
        DecodeCase{"number_member", R"({"status":1,"service":"s"})", std::nullopt},
        DecodeCase{"member_twice", R"({"status":"ok","service":"a","service":"b"})", std::nullopt},
        DecodeCase{"array_of_three", R"(["ok","s","x"])", std::nullopt},
        DecodeCase{"not_json", "ok", std::nullopt},
        DecodeCase{"empty", "", std::nullopt},
        DecodeCase{"nested_1000000_deep",
                   R"({"status":"ok","service":"s","v":)" + std::string(1'000'000, '[') + std::string(1'000'000, ']') + "}",
                   std::nullopt}),
    [](const auto& info) { return info.param.name; });

// The order is fixed by hand, as sorted keys would put service first. Quotes are escaped, and
// Hangul is written as it is.
TEST(SerializeSidecarHealthTest, WritesStatusBeforeService) {
  EXPECT_EQ(serialize_sidecar_health({"ok", "엔진 \"q\""}), R"({"status":"ok","service":"엔진 \"q\""})");
}

// A healthy fixture sidecar whose URL is published, as after a successful launch.
class CheckSidecarHealthTest : public ::testing::Test {
 protected:
  CheckSidecarHealthTest() : state_(std::make_shared<SidecarState>(make_sidecar_client(), channel_.receiver())) {}
  // Runs before the members are destroyed, so the process is gone before its base folder's TempDir
  // is. A test that has already taken the child leaves nothing to do here.
  ~CheckSidecarHealthTest() override {
    if (auto child = take_sidecar_child(*state_)) {
      child->kill();
      child->wait();
    }
  }
  void SetUp() override {
    make_fixture_base(base_, "1.0.0");
    SidecarLaunchTimings timings;
    timings.probe_pause = 50ms;
    auto url = spawn_sidecar(LaunchBase{base_, dir_.path() / "sidecar"}, std::nullopt, *state_, timings);
    ASSERT_TRUE(url.ok()) << app_error_debug_fmt(url.error());
    url_ = *url;
    // spawn_sidecar returns the URL but the state holds only the receiving end, so publishing is a
    // step of its own. Without it each check would end as a timeout.
    channel_.sender().send(url_);
  }
  // The fixture reads its switches on every request.
  void tell_sidecar(const std::string& settings) { write_file(base_ / "fixture-sidecar.json", settings); }
  // Returns an empty text on an unexpected success, so the caller's comparison fails as well. The
  // 1 s is the wait for a URL, which is already there, and not the limit of the probe.
  std::string check_error() {
    auto health = check_sidecar_health(*state_, 1s);
    EXPECT_FALSE(health.ok());
    return health ? std::string() : health.error().message;
  }

  TempDir dir_;
  fs::path base_ = dir_.path() / "base" / "1.0.0";
  BaseUrlChannel channel_{std::nullopt};
  std::shared_ptr<SidecarState> state_;
  std::string url_;
};

TEST_F(CheckSidecarHealthTest, CommandResolvesWithStatusAndService) {
  TaskRuntime runtime(1);
  App app(runtime);
  testing::FakePlatform platform;
  app.attach_platform(platform);
  app.manage(state_);
  tell_sidecar(R"({"health": "extra-member"})");
  std::optional<CommandOutcome> outcome;
  commands::check_sidecar_health(app, CommandArgs("check_sidecar_health", InvokePayload{}),
                                 [&outcome](CommandOutcome answer) { outcome = std::move(answer); });
  // The outcome is read straight after the call, so the command has to answer before it returns.
  // Whatever else the sidecar sends, the answer has just the two known members.
  ASSERT_TRUE(outcome.has_value() && outcome->ok());
  EXPECT_EQ((*outcome)->json, R"({"status":"ok","service":"quorvantix"})");
}

TEST_F(CheckSidecarHealthTest, RefusedStatusNamesCodeAndReasonPhrase) {
  tell_sidecar(R"({"health": "unhealthy"})");
  EXPECT_EQ(check_error(), "sidecar returned HTTP 503 Service Unavailable");
  tell_sidecar(R"({"health_status": 599})");
  // 599 has no registered reason phrase, so the placeholder text takes its place.
  EXPECT_EQ(check_error(), "sidecar returned HTTP 599 <unknown status code>");
}

TEST_F(CheckSidecarHealthTest, UndecodableReplyIsTheClientsDecodingText) {
  for (const char* mode : {"not-json", "missing-service"}) {
    tell_sidecar(std::string(R"({"health": ")") + mode + "\"}");
    EXPECT_EQ(check_error(), "error decoding response body for url (" + url_ + "/health)") << mode;
  }
}

TEST_F(CheckSidecarHealthTest, KilledSidecarIsTheClientsSendingTextNotATimeout) {
  // Taking the child does not withdraw the published URL: the wait still succeeds at once and the
  // probe meets a closed port. That separates a dead sidecar from one that was never ready.
  auto child = take_sidecar_child(*state_);
  ASSERT_NE(child, nullptr);
  child->kill();
  child->wait();
  EXPECT_EQ(check_error(), "error sending request for url (" + url_ + "/health)");
}

TEST(CheckSidecarHealthCommandTest, NoUrlRejectsWithTheTimeoutRecord) {
  BaseUrlChannel channel(std::nullopt);
  SidecarState state(make_sidecar_client(), channel.receiver());
  auto health = check_sidecar_health(state, 50ms);
  ASSERT_FALSE(health.ok());
  EXPECT_EQ(health.error(), health_error("sidecar not ready (timeout)"));
  EXPECT_TRUE(health.error().retryable);
}

TEST(CheckSidecarHealthCommandTest, SilentSidecarEndsAtTheProbeLimitWithTheSendingText) {
  testing::StallingServer sidecar(testing::StallingServer::Mode::Silent);
  TaskRuntime runtime;
  auto io = std::make_shared<HttpIoLoop>([&runtime](std::function<void()> job) { runtime.spawn(std::move(job)); });
  BaseUrlChannel channel(sidecar.url());
  // The program's sidecar client, whose 300 s are for processing: the probe has its own limit.
  SidecarState state(make_sidecar_client(io), channel.receiver());
  const auto asked = std::chrono::steady_clock::now();
  // The 1 s bounds the wait for the URL and the 700 ms bound the probe. If the client's own 300 s
  // applied instead, the upper check of 60 s would fail.
  auto health = check_sidecar_health(state, 1s, 700ms);
  const auto took = std::chrono::steady_clock::now() - asked;
  // libcurl counts the limit in whole milliseconds of its own clock: it may end a hair early.
  EXPECT_GE(took, 700ms - 50ms);
  EXPECT_LT(took, 60s);
  ASSERT_FALSE(health.ok());
  EXPECT_EQ(health.error(), health_error("error sending request for url (" + sidecar.url() + "/health)"));
  io->stop();
}

}  // namespace
}  // namespace qv
