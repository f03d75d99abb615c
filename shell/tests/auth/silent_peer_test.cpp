// Account calls to a peer that stops answering, only trickles, or sends too much: while they
// wait they hold no thread, so every other command still answers, and each of them ends as a
// network failure within the client's limits.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include "auth/auth_test_support.h"
#include "support/stalling_server.h"

namespace qv::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Mode = StallingServer::Mode;

// libcurl counts its limits in whole milliseconds of its own clock: a call may end a hair
// before this clock says the limit has passed.
constexpr auto kLimitSlack = 50ms;

bool wait_until(const std::function<bool()>& condition, Clock::duration limit) {
  const auto give_up = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() > give_up) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

AppError error_of(const RecordingResponder& responder) {
  return rejection_error(CommandAnswer{responder.resolved(), responder.json()});
}

TEST(SilentBackend, ThreeHundredPendingCallsHoldNoThreadAndEndAtTheStallLimit) {
  constexpr int kPending = 300;
  const AccountClientLimits limits{2s, 4s};
  StallingServer backend(Mode::Silent);
  AuthHarness harness(AuthHarness::config_for(backend.url()), nullptr, limits);
  harness.sign_in_as("token-1");

  const auto started = Clock::now();
  std::vector<std::shared_ptr<RecordingResponder>> pending;
  for (int i = 0; i < kPending; ++i) {
    pending.push_back(std::make_shared<RecordingResponder>());
    dispatch_page_call(harness.app(), InvokeCall{"auth_me_state", Json::object(), pending.back()});
  }
  EXPECT_TRUE(wait_until([&] { return backend.accepted() == kPending; }, 3s)) << backend.accepted();

  // While all of them wait, the rest of the shell answers at once.
  auto asked = Clock::now();
  auto signed_out = harness.call("auth_sign_out");
  EXPECT_LT(Clock::now() - asked, 1s);
  EXPECT_TRUE(signed_out.resolved);
  EXPECT_EQ(signed_out.json, "null");

  asked = Clock::now();
  auto status = harness.call("base_provision_status");
  EXPECT_LT(Clock::now() - asked, 1s);
  EXPECT_TRUE(status.resolved);

  asked = Clock::now();
  auto released = harness.call("usage_release", {{"body", {{"reservationId", "r-1"}, {"requestId", "q-1"}}}});
  EXPECT_LT(Clock::now() - asked, 1s);
  EXPECT_FALSE(released.resolved);
  EXPECT_EQ(rejection_error(released).code, "NOT_AUTHENTICATED");

  int answered_early = 0;
  for (const auto& call : pending) answered_early += call->wait(0) ? 1 : 0;
  EXPECT_EQ(answered_early, 0);

  // Then each one ends with the client's sending text, once the stall limit has passed.
  const AppError expected{"auth", "NETWORK_FAILED", "error sending request for url (" + backend.url() + "/me/state)",
                          true};
  for (const auto& call : pending) {
    ASSERT_TRUE(call->wait(20));
    EXPECT_FALSE(call->resolved());
    EXPECT_EQ(error_of(*call), expected);
  }
  EXPECT_GE(Clock::now() - started, limits.stall);
}

struct QuietPeer {
  const char* name;
  Mode mode;
  const char* text;  // the client's text before " for url (…)"
};

TEST(SilentBackend, ACallEndsAsNetworkFailureWhenThePeerGoesQuiet) {
  const QuietPeer cases[] = {
      {"never answers", Mode::Silent, "error sending request"},
      {"stops inside the body", Mode::HeadThenQuiet, "error decoding response body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StallingServer backend(c.mode);
    AuthHarness harness(AuthHarness::config_for(backend.url()), nullptr, {2s, 500ms});
    harness.sign_in_as("token-1");
    const auto asked = Clock::now();
    auto answer = harness.call("auth_list_members");
    const auto took = Clock::now() - asked;
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(rejection_error(answer),
              (AppError{"auth", "NETWORK_FAILED", std::string(c.text) + " for url (" + backend.url() + "/members)",
                        true}));
    EXPECT_GE(took, 500ms - kLimitSlack);
    EXPECT_LT(took, 5s);
  }
}

TEST(SilentBackend, TheSettlementAfterProcessingEndsAsNetworkFailureSoTheReviewCanOpen) {
  // The document screen awaits the confirm (or release) before it opens the review; against
  // a backend that takes the request and never answers, the call must still end, as the
  // retryable failure that keeps the reservation queued for the next recovery.
  const struct {
    const char* command;
    const char* path;
    Json body;
  } cases[] = {
      {"usage_confirm", "/usage/confirm", {{"reservationId", "r-1"}, {"requestId", "q-1"}}},
      {"usage_release", "/usage/release",
       {{"reservationId", "r-1"}, {"requestId", "q-2"}, {"reason", "local_processing_failed"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    StallingServer backend(Mode::Silent);
    AuthHarness harness(AuthHarness::config_for(backend.url()), nullptr, {2s, 500ms});
    harness.sign_in_as("token-1");
    const auto asked = Clock::now();
    auto answer = harness.call(c.command, {{"body", c.body}});
    const auto took = Clock::now() - asked;
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(rejection_error(answer),
              (AppError{"auth", "NETWORK_FAILED",
                        "error sending request for url (" + backend.url() + c.path + ")", true}));
    EXPECT_GE(took, 500ms - kLimitSlack);
    EXPECT_LT(took, 5s);
  }
}

TEST(SilentBackend, AReplyThatKeepsComingIsNotCutByTheStallLimit) {
  // Eight bytes 300 ms apart: far longer than the limit in all, never silent for as long.
  StallingServer backend(Mode::Trickle, 300ms);
  AuthHarness harness(AuthHarness::config_for(backend.url()), nullptr, {2s, 1s});
  harness.sign_in_as("token-1");
  auto answer = harness.call("auth_me_state");
  EXPECT_TRUE(answer.resolved) << answer.json;
  EXPECT_EQ(answer.json, R"({"a":1})");
}

TEST(SilentBackend, ACallToAPeerThatOnlyTricklesEndsAtTheWholeCallOrLowSpeedLimit) {
  // A byte every 200 ms: never silent for the 2 s stall limit, and never done.
  const struct {
    const char* name;
    AccountClientLimits limits;
    std::chrono::milliseconds ends_after;
  } cases[] = {
      {"whole-call limit", {.connect = 2s, .stall = 2s, .whole_call = 1500ms}, 1500ms},
      {"low-speed limit", {.connect = 2s, .stall = 2s, .low_speed_time = 1s}, 1s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StallingServer backend(Mode::Drip, 200ms);
    AuthHarness harness(AuthHarness::config_for(backend.url()), nullptr, c.limits);
    const auto asked = Clock::now();
    auto answer = harness.call("plans_list");
    const auto took = Clock::now() - asked;
    ASSERT_FALSE(answer.resolved) << answer.json;
    EXPECT_EQ(rejection_error(answer),
              (AppError{"auth", "NETWORK_FAILED", "error decoding response body for url (" + backend.url() + "/plans)",
                        true}));
    EXPECT_GE(took, c.ends_after - kLimitSlack);
    EXPECT_LT(took, 20s);
  }
}

TEST(SilentBackend, AReplyPastTheSizeLimitEndsTheCallAsNetworkFailure) {
  const struct {
    const char* command;
    const char* path;
    Json args;
    Mode mode;
    std::uint64_t body_bytes;
  } cases[] = {
      {"plans_list", "/plans", Json::object(), Mode::SendsHuge, 4 * 1024 * 1024},
      {"usage_reserve", "/usage/reserve", {{"body", {{"requestId", "q-1"}}}}, Mode::AnnouncesHuge,
       std::uint64_t(1) << 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    StallingServer backend(c.mode, 0ms, c.body_bytes);
    AuthHarness harness(AuthHarness::config_for(backend.url()), nullptr,
                        {.connect = 2s, .stall = 10s, .max_reply_bytes = 64 * 1024});
    harness.sign_in_as("token-1");
    auto answer = harness.call(c.command, c.args);
    ASSERT_FALSE(answer.resolved) << answer.json.substr(0, 200);
    EXPECT_EQ(rejection_error(answer),
              (AppError{"auth", "NETWORK_FAILED",
                        "error decoding response body for url (" + backend.url() + c.path + ")", true}));
  }
}

TEST(SilentBackend, ACallWhoseReplyCannotBeHandedOnIsRejectedAndTheNextIsServed) {
  StallingServer backend(Mode::Trickle);
  AuthHarness harness(AuthHarness::config_for(backend.url()));
  harness.fail_next_reply_handoff();
  ::testing::internal::CaptureStderr();
  auto dropped = harness.call("plans_list");
  EXPECT_EQ(rejection_error(dropped),
            (AppError{"internal", "INTERNAL_ERROR",
                      "command plans_list failed unexpectedly: it ended without an answer", false}));

  // The same I/O thread hands this reply on, so it has written its line about the first.
  auto served = harness.call("plans_list");
  EXPECT_TRUE(served.resolved) << served.json;
  EXPECT_EQ(served.json, R"({"a":1})");
  const std::string written = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(written.find("could not be handed on: no thread"), std::string::npos) << written;
}

TEST(SilentBackend, TheProgramsAccountClientHasItsProductionLimits) {
  // The program builds its client with the default limits; these are they.
  const HttpClientConfig config = make_account_client(nullptr).config();
  EXPECT_EQ(config.connect_timeout, std::chrono::milliseconds(15s));
  EXPECT_EQ(config.stall_timeout, std::chrono::milliseconds(30s));
  EXPECT_EQ(config.total_timeout, std::chrono::milliseconds(5min));
  EXPECT_EQ(config.low_speed_time, std::chrono::seconds(60s));
  EXPECT_EQ(config.low_speed_bytes, 100);
  EXPECT_EQ(config.max_body_bytes, std::uint64_t(16) * 1024 * 1024);
}

TEST(SilentBackend, AConnectionNobodyTakesEndsAtTheConnectTimeout) {
  // A listener whose queue of one is already full: the kernel drops further handshakes.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&address), length), 0);
  const std::string base = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

  AuthHarness harness(AuthHarness::config_for(base), nullptr, {700ms, 30s});
  const auto asked = Clock::now();
  auto answer = harness.call("plans_list");
  const auto took = Clock::now() - asked;
  EXPECT_EQ(rejection_error(answer),
            (AppError{"auth", "NETWORK_FAILED", "error sending request for url (" + base + "/plans)", true}));
  EXPECT_GE(took, 700ms - kLimitSlack);
  EXPECT_LT(took, 5s);
  ::close(filler);
  ::close(listener);
}

}  // namespace
}  // namespace qv::testing
