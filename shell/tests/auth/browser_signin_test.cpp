// The browser sign-in from the start command to the events, against the fake backend.
#include <gtest/gtest.h>

#include "auth/auth_test_support.h"
#include "auth/browser_signin.h"

namespace qv::testing {
namespace {

// The scripted replies and the checks on recorded requests share this path, so a reply is scripted
// for the same endpoint that the checks expect.
constexpr const char* kExchangePath = "/auth/desktop/token";

// Each test gets its own harness against the suite's fake server. The usual course is start(), a
// scripted exchange reply, then deliver(), after which log, events, requests and stored tokens can
// be compared.
class BrowserSignin : public FakeServerSuite {
 protected:
  static FakeBackend& backend() { return server(); }

  // Starts an attempt; gives its state and verifier.
  std::pair<std::string, std::string> start() {
    // EXPECT is used because gtest's fatal ASSERT needs a function that returns void.
    auto answer = harness.call("auth_start_browser_signin");
    EXPECT_TRUE(answer.resolved);
    // The pending attempt is shared state, so it is read under its mutex. Both strings are copied
    // into the result before the lock is released.
    std::shared_lock lock(harness.auth->pending_mutex);
    return {harness.auth->pending_signin->state, harness.auth->pending_signin->code_verifier};
  }

  // The deep-link event carries a JSON array of URL strings, even when there is only one URL.
  static std::string callback_payload(const std::vector<std::string>& urls) { return Json(urls).dump(); }
  // Code and state go in without percent-encoding, so callers must pass text without characters
  // such as & or #.
  static std::string callback_url(const std::string& code, const std::string& state) {
    return "quorvantix://auth/callback?code=" + code + "&state=" + state;
  }

  // Delivers the deep-link event, lets every task finish, and returns what went to stderr.
  std::string deliver(const std::string& payload) {
    ::testing::internal::CaptureStderr();
    // Capturing must start before the event, and the tasks must finish before the capture is read.
    // Otherwise a line logged by a late exchange would be lost.
    on_deep_link_urls(harness.app(), payload);
    harness.finish_tasks();
    return ::testing::internal::GetCapturedStderr();
  }

  AuthHarness harness{AuthHarness::config_for(server().url())};

};

// The page gets only the challenge derived from the verifier. The verifier itself stays in the app
// until the exchange.
TEST_F(BrowserSignin, StartOpensThePageWithStateAndChallenge) {
  auto [state, verifier] = start();
  ASSERT_EQ(harness.platform.opened_urls.size(), 1u);
  EXPECT_EQ(harness.platform.opened_urls[0],
            backend().url() + "/web-auth/desktop-auth?state=" + state + "&code_challenge=" + pkce_challenge(verifier));
  EXPECT_EQ(state.size(), 22u);
  // PKCE allows no verifier shorter than 43 characters.
  EXPECT_EQ(verifier.size(), 43u);
}

TEST_F(BrowserSignin, BrowserFailureRejectsAndKeepsTheAttempt) {
  harness.platform.open_url_error = "Operation not supported";
  auto answer = harness.call("auth_start_browser_signin");
  ASSERT_FALSE(answer.resolved);
  EXPECT_EQ(rejection_error(answer),
            (AppError{"auth", "AUTH_FAILED", "브라우저 열기 실패: Operation not supported", false}));
  // The command is rejected, yet the attempt stays pending, so a callback that carries its state
  // could still be matched.
  std::shared_lock lock(harness.auth->pending_mutex);
  EXPECT_TRUE(harness.auth->pending_signin.has_value());
}

TEST_F(BrowserSignin, CancelForgetsTheAttemptAndIsFineWithoutOne) {
  EXPECT_EQ(harness.call("auth_cancel_browser_signin").json, "null");
  start();
  EXPECT_EQ(harness.call("auth_cancel_browser_signin").json, "null");
  std::shared_lock lock(harness.auth->pending_mutex);
  EXPECT_FALSE(harness.auth->pending_signin.has_value());
}

TEST_F(BrowserSignin, MatchingCallbackExchangesStoresAndTellsThePage) {
  auto [state, verifier] = start();
  backend().script("POST", kExchangePath, 200, R"({"access_token":"access-xyz","refresh_token":"refresh-xyz"})");
  const std::string log = deliver(callback_payload({callback_url("one-time-code", state)}));

  // An empty log rules out both the ignored-callback line and the failed-exchange line.
  EXPECT_EQ(log, "");
  EXPECT_EQ(harness.access_token(), "access-xyz");
  EXPECT_EQ(harness.store->entry, "refresh-xyz");
  auto events = harness.platform.recorded_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], std::make_pair(std::string("auth:browser-signin-complete"), std::string("null")));

  auto requests = backend().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, kExchangePath);
  // The exchange runs before there is a session, so it must carry neither a bearer token nor an
  // API key. The code and the verifier are the only proof sent.
  EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
  EXPECT_EQ(requests[0].header("apikey"), std::nullopt);
  // Comparing the raw text also fixes the key order, with code before code_verifier.
  EXPECT_EQ(requests[0].body, R"({"code":"one-time-code","code_verifier":")" + verifier + "\"}");
  std::shared_lock lock(harness.auth->pending_mutex);
  EXPECT_FALSE(harness.auth->pending_signin.has_value());
}

TEST_F(BrowserSignin, OnlyTheLatestAttemptCounts) {
  auto first = start();
  auto second = start();
  // A good reply is scripted although no exchange is expected. If the stale state were accepted, a
  // request and an event would appear and fail the checks below.
  backend().script("POST", kExchangePath, 200, R"(["a","r"])");
  const std::string log = deliver(callback_payload({callback_url("c1", first.first)}));
  EXPECT_EQ(log, "browser signin callback ignored: state mismatch or no pending signin\n");
  EXPECT_TRUE(backend().requests().empty());
  EXPECT_TRUE(harness.platform.recorded_events().empty());
  std::shared_lock lock(harness.auth->pending_mutex);
  // The refused callback must not use up the newer attempt, which stays pending with its own
  // state.
  EXPECT_EQ(harness.auth->pending_signin->state, second.first);
}

TEST_F(BrowserSignin, AfterTwoStartsTheSecondAttemptIsExchangedWithItsOwnVerifier) {
  start();
  auto [state, verifier] = start();
  // The token reply may also be an array, access token first and refresh token second. The
  // completion event below shows that it is read as a valid pair.
  backend().script("POST", kExchangePath, 200, R"(["a","r"])");
  const std::string log = deliver(callback_payload({callback_url("c2", state)}));
  EXPECT_EQ(log, "");
  auto requests = backend().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(Json::parse(requests[0].body), Json({{"code", "c2"}, {"code_verifier", verifier}}));
  auto events = harness.platform.recorded_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "auth:browser-signin-complete");
}

TEST_F(BrowserSignin, TwoCallbacksWithOneStateExchangeOnce) {
  auto [state, verifier] = start();
  backend().script("POST", kExchangePath, 200, R"(["a","r"])");
  // Both URLs arrive in one payload. The first uses up the attempt, so the second finds nothing to
  // match: one log line, one request, one event.
  const std::string log = deliver(callback_payload({callback_url("c1", state), callback_url("c2", state)}));
  EXPECT_EQ(log, "browser signin callback ignored: state mismatch or no pending signin\n");
  EXPECT_EQ(backend().requests().size(), 1u);
  EXPECT_EQ(harness.platform.recorded_events().size(), 1u);
}

// One row of the failure table. An empty payload means that only the NETWORK_FAILED code is
// checked, not the whole event text.
struct ExchangeFailure {
  const char* name;
  int status;
  std::string body;
  std::string action;
  std::string payload;
};

TEST_F(BrowserSignin, FailedExchangeSendsTheErrorEventAndConsumesTheAttempt) {
  // A 401 gives the fixed signed-out message and ignores the server's own, while a 400 passes the
  // server's message on. A 200 whose JSON lacks a token is AUTH_FAILED, but a 200 that is not JSON
  // counts as NETWORK_FAILED.
  const ExchangeFailure cases[] = {
      {"401", 401, R"({"message":"bad code"})", "",
       R"({"stage":"auth","code":"NOT_AUTHENTICATED","message":"세션이 없습니다. 다시 로그인하세요.","retryable":false})"},
      {"400 message", 400, R"({"message":"code expired"})", "",
       R"({"stage":"auth","code":"AUTH_FAILED","message":"code expired","retryable":false})"},
      {"not a token", 200, R"({"access_token":"a"})", "",
       R"({"stage":"auth","code":"AUTH_FAILED","message":"세션 파싱 실패: missing field `refresh_token`","retryable":false})"},
      {"html", 200, "<html>", "", ""},
      {"dropped", 0, "", "close", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    backend().reset();
    // A fresh harness for each row keeps the event list, the token and the store's write count
    // from carrying over.
    AuthHarness local(AuthHarness::config_for(backend().url()));
    local.call("auth_start_browser_signin");
    std::string state;
    {
      std::shared_lock lock(local.auth->pending_mutex);
      state = local.auth->pending_signin->state;
    }
    backend().script("POST", kExchangePath, c.status, c.body, c.action);
    const std::string url = callback_url("code", state);
    ::testing::internal::CaptureStderr();
    on_deep_link_urls(local.app(), callback_payload({url}));
    local.finish_tasks();
    const std::string log = ::testing::internal::GetCapturedStderr();

    auto events = local.platform.recorded_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, "auth:browser-signin-error");
    if (!c.payload.empty()) EXPECT_EQ(events[0].second, c.payload);
    if (c.payload.empty()) EXPECT_NE(events[0].second.find("\"code\":\"NETWORK_FAILED\""), std::string::npos);
    EXPECT_TRUE(log.starts_with("browser signin exchange failed: AppError { stage: \"auth\"")) << log;
    EXPECT_EQ(local.access_token(), std::nullopt);
    // Zero writes means that a failed exchange never touches the stored refresh token, not even to
    // clear it.
    EXPECT_EQ(local.store->writes, 0);
  }
}

TEST_F(BrowserSignin, ReplayAfterAFailedExchangeIsIgnored) {
  auto [state, verifier] = start();
  backend().script("POST", kExchangePath, 500, "");
  const std::string payload = callback_payload({callback_url("c", state)});
  ::testing::internal::CaptureStderr();
  on_deep_link_urls(harness.app(), payload);
  // The second delivery comes before the tasks are awaited, so the first exchange may still be
  // running. An attempt given up only after the reply would allow two requests.
  on_deep_link_urls(harness.app(), payload);
  harness.finish_tasks();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(backend().requests().size(), 1u);
  // The log is searched, not compared whole, because the failed exchange writes its own line too.
  EXPECT_NE(log.find("browser signin callback ignored: state mismatch or no pending signin\n"), std::string::npos);
}

TEST_F(BrowserSignin, HostileDeepLinkPayloadsStartNothing) {
  auto [state, verifier] = start();
  backend().script("POST", kExchangePath, 200, R"(["a","r"])");
  const std::string good = callback_url("c", state);
  // One bad entry spoils the whole list: even the good URL does nothing beside a number, a null,
  // an empty string or unreadable text. Scheme, host and path must match exactly, so a slash after
  // callback is refused. With the state given twice, the matching first value does not win.
  const std::string payloads[] = {
      "",
      "not json",
      "{\"url\":\"" + good + "\"}",
      "\"" + good + "\"",
      "[" + Json(good).dump() + ",1]",
      "[" + Json(good).dump() + ",null]",
      callback_payload({good, "not a url"}),
      callback_payload({good, ""}),
      callback_payload({"quorvantix://evil/callback?code=c&state=" + state}),
      callback_payload({"quorvantix://auth/callback/?code=c&state=" + state}),
      callback_payload({"https://auth/callback?code=c&state=" + state}),
      callback_payload({"quorvantix://auth/callback?state=" + state}),
      callback_payload({"quorvantix://auth/callback?code=c&state=" + state + "x"}),
      callback_payload({"quorvantix://auth/callback?code=c&state=" + state + "&state=other"}),
      "[" + Json(good).dump() + "] trailing",
      callback_payload({}),
  };
  ::testing::internal::CaptureStderr();
  // All payloads run against the same pending attempt, so a single one that got through would show
  // as a request, an event or a lost attempt.
  for (const auto& payload : payloads) on_deep_link_urls(harness.app(), payload);
  harness.finish_tasks();
  const std::string log = ::testing::internal::GetCapturedStderr();

  EXPECT_TRUE(backend().requests().empty());
  EXPECT_TRUE(harness.platform.recorded_events().empty());
  // Only the two callbacks with a wrong state got as far as the state check.
  EXPECT_EQ(log,
            "browser signin callback ignored: state mismatch or no pending signin\n"
            "browser signin callback ignored: state mismatch or no pending signin\n");
  std::shared_lock lock(harness.auth->pending_mutex);
  // A wrong state leaves the attempt usable, so a stray callback cannot cancel a sign-in under
  // way.
  EXPECT_EQ(harness.auth->pending_signin->state, state);
}

TEST_F(BrowserSignin, TokensNeverReachTheLog) {
  auto [state, verifier] = start();
  harness.store->write_error = "Cannot create an item in a locked collection";
  backend().script("POST", kExchangePath, 200, R"({"access_token":"ACCESS-SECRET","refresh_token":"REFRESH-SECRET"})");
  const std::string log = deliver(callback_payload({callback_url("c", state)}));
  // Comparing the whole log proves that this is the only line, so neither token can be in it. The
  // failed store write does not fail the sign-in: the event is sent and the access token is held
  // in memory.
  EXPECT_EQ(log, "keychain store failed (session won't survive restart): Cannot create an item in a locked collection\n");
  EXPECT_EQ(harness.platform.recorded_events().at(0).first, "auth:browser-signin-complete");
  EXPECT_EQ(harness.access_token(), "ACCESS-SECRET");
}

}  // namespace
}  // namespace qv::testing
