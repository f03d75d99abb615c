// The usage and promotion relays through the dispatcher, against the fake backend.
#include <gtest/gtest.h>

#include "auth/auth_test_support.h"

namespace qv::testing {
namespace {

struct Relay {
  std::string command;
  std::string path;
  // True if a 409 resolves with the reply's body instead of being rejected.
  bool conflict_is_success;
};

const Relay kRelays[] = {
    {"usage_reserve", "/usage/reserve", false},
    {"usage_confirm", "/usage/confirm", false},
    {"usage_release", "/usage/release", false},
    {"promote_processing_result", "/processing-results", true},
};

class UsageRelays : public FakeServerSuite {
 protected:
  static FakeBackend& backend() { return server(); }
  AuthHarness harness{AuthHarness::config_for(server().url())};

};

// The body is written again from parsed JSON, so its members leave in sorted order at each level:
// requestId, pdfType, pageCount, nested goes out as nested, pageCount, pdfType, requestId, and the
// inner b, a as a, b. The reply is sorted in the same way before it reaches the caller.
TEST_F(UsageRelays, PostTheBodyInKeyOrderWithTheBearer) {
  harness.sign_in_as("bearer-1");
  const Json body = Json::parse(R"({"requestId":"r-1","pdfType":"text_pdf","pageCount":12,"nested":{"b":1,"a":2.5}})");
  for (const auto& relay : kRelays) {
    SCOPED_TRACE(relay.command);
    // Clears what the previous relay left behind; without it the count of exactly one request
    // below would fail from the second round on.
    backend().reset();
    backend().script("POST", relay.path, 200, R"({"reservationId":"u-1","remaining":3})");
    auto answer = harness.call(relay.command, {{"body", body}});
    ASSERT_TRUE(answer.resolved) << answer.json;
    EXPECT_EQ(answer.json, R"({"remaining":3,"reservationId":"u-1"})");
    auto requests = backend().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer bearer-1");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].body, R"({"nested":{"a":2.5,"b":1},"pageCount":12,"pdfType":"text_pdf","requestId":"r-1"})");
  }
}

TEST_F(UsageRelays, SignedOutNothingIsSent) {
  for (const auto& relay : kRelays) {
    auto answer = harness.call(relay.command, {{"body", Json::object()}});
    ASSERT_FALSE(answer.resolved);
    EXPECT_EQ(rejection_error(answer), (AppError{"auth", "NOT_AUTHENTICATED", "세션이 없습니다. 다시 로그인하세요.", false}));
  }
  // Checked once after the loop, with no reset in between, so a request from whichever relay would
  // show up here. The refusal has to come before the network is used.
  EXPECT_TRUE(backend().requests().empty());
}

struct RelayReply {
  const char* name;
  int status;
  std::string body;
  std::string action;
  // For a success: the answer's JSON. For a failure: the AppError expected.
  std::optional<std::string> answer;
  // Left empty for a success. For a failure the message is compared as a prefix only, because the
  // parser's or client's own text may follow it.
  AppError error;
};

// JSON text whose arrays nest `depth` deep.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST_F(UsageRelays, RepliesBecomeResultsOrCodedErrors) {
  harness.sign_in_as("tok");
  // The cases fix an order of decisions. The body is read in full first, so a 401 cut short is a
  // network failure, not a lost session. A complete 401 then ignores the code in its body. Other
  // refusals take the stage "usage" if the body has a readable code, with the HTTP text standing
  // in for a missing message; without a code they become AUTH_FAILED, keeping a message if there
  // is one. A repeated code or too deep a body counts as having none. On success an empty body
  // means null, but blanks alone are a parse failure.
  const RelayReply cases[] = {
      {"200 nested 512 deep", 200, nested_arrays(512), "", nested_arrays(512), {}},
      {"200 nested 1,000,000 deep", 200, nested_arrays(1'000'000), "", std::nullopt,
       {"auth", "NETWORK_FAILED", "응답 파싱 실패: JSON nested deeper than 512 levels", true}},
      {"402 nested 1,000,000 deep", 402, R"({"code":)" + nested_arrays(1'000'000) + "}", "", std::nullopt,
       {"auth", "AUTH_FAILED", "요청 실패 (HTTP 402)", false}},
      {"200 empty", 200, "", "", "null", {}},
      {"204", 204, "", "", "null", {}},
      {"201 array", 201, "[1,2]", "", "[1,2]", {}},
      {"200 whitespace", 200, "  ", "", std::nullopt, {"auth", "NETWORK_FAILED", "응답 파싱 실패: ", true}},
      {"200 html", 200, "<html>", "", std::nullopt, {"auth", "NETWORK_FAILED", "응답 파싱 실패: ", true}},
      {"401", 401, R"({"code":"x"})", "", std::nullopt,
       {"auth", "NOT_AUTHENTICATED", "세션이 없습니다. 다시 로그인하세요.", false}},
      {"402 coded", 402, R"({"code":"quota_exceeded","message":"이번 달 한도를 넘었습니다"})", "", std::nullopt,
       {"usage", "quota_exceeded", "이번 달 한도를 넘었습니다", false}},
      {"400 code only", 400, R"({"code":"invalid_page_count"})", "", std::nullopt,
       {"usage", "invalid_page_count", "요청 실패 (HTTP 400)", false}},
      {"400 message only", 400, R"({"message":"잘못된 요청"})", "", std::nullopt,
       {"auth", "AUTH_FAILED", "잘못된 요청", false}},
      {"400 duplicate code", 400, R"({"code":"a","code":"b"})", "", std::nullopt,
       {"auth", "AUTH_FAILED", "요청 실패 (HTTP 400)", false}},
      {"502 html", 502, "<html>Bad Gateway</html>", "", std::nullopt,
       {"auth", "AUTH_FAILED", "요청 실패 (HTTP 502)", false}},
      {"dropped", 0, "", "close", std::nullopt, {"auth", "NETWORK_FAILED", "error sending request for url (", true}},
      {"cut short", 200, "{}", "truncate", std::nullopt,
       {"auth", "NETWORK_FAILED", "error decoding response body for url (", true}},
      {"401 cut short", 401, R"({"code":"x"})", "truncate", std::nullopt,
       {"auth", "NETWORK_FAILED", "error decoding response body for url (", true}},
  };
  for (const auto& relay : kRelays) {
    for (const auto& c : cases) {
      SCOPED_TRACE(relay.command + " / " + c.name);
      backend().reset();
      backend().script("POST", relay.path, c.status, c.body, c.action);
      auto answer = harness.call(relay.command, {{"body", {{"requestId", "r"}}}});
      // Whether the case carries an answer decides which outcome is expected, so a success row
      // without one would be tested as a failure.
      ASSERT_EQ(answer.resolved, c.answer.has_value()) << answer.json;
      if (c.answer) {
        EXPECT_EQ(answer.json, *c.answer);
        continue;
      }
      const AppError error = rejection_error(answer);
      EXPECT_EQ(error.stage, c.error.stage);
      EXPECT_EQ(error.code, c.error.code);
      EXPECT_TRUE(error.message.starts_with(c.error.message)) << error.message;
      EXPECT_EQ(error.retryable, c.error.retryable);
      // Even the 401 leaves the stored token in place: a relay reports the lost session but does
      // not sign the user out.
      EXPECT_EQ(harness.access_token(), "tok");
    }
  }
}

// A 409 on promotion means the result is already stored, and the body naming the earlier one is as
// good as a new answer. The usage relays treat the same reply as an ordinary coded refusal; since
// it has no message, the text falls back to "요청 실패 (HTTP 409)".
TEST_F(UsageRelays, ConflictIsSuccessOnlyForPromotion) {
  harness.sign_in_as("tok");
  const std::string earlier = R"({"code":"already_promoted","processingResultId":"pr-9"})";
  for (const auto& relay : kRelays) {
    SCOPED_TRACE(relay.command);
    backend().reset();
    backend().script("POST", relay.path, 409, earlier);
    auto answer = harness.call(relay.command, {{"body", Json::object()}});
    if (relay.conflict_is_success) {
      ASSERT_TRUE(answer.resolved);
      EXPECT_EQ(answer.value(), Json::parse(earlier));
    } else {
      ASSERT_FALSE(answer.resolved);
      EXPECT_EQ(rejection_error(answer), (AppError{"usage", "already_promoted", "요청 실패 (HTTP 409)", false}));
    }
  }
}

TEST_F(UsageRelays, MissingBodyArgumentIsRefusedByTheFramework) {
  harness.sign_in_as("tok");
  auto answer = harness.call("usage_reserve", Json::object());
  ASSERT_FALSE(answer.resolved);
  // The rejection is a plain string here, not the AppError object the relays produce, so code that
  // reads a stage or code from each rejection would not find one. Being signed in rules out the
  // missing session as the cause.
  EXPECT_TRUE(answer.value().is_string());
  EXPECT_TRUE(backend().requests().empty());
}

}  // namespace
}  // namespace qv::testing
