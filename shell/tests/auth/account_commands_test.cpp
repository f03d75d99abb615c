// The six account commands through the dispatcher, against the fake backend.
#include <gtest/gtest.h>

#include "auth/auth_test_support.h"

namespace qv::testing {
namespace {

// Sends account commands through the dispatcher to a scripted fake server, then compares the
// request the server recorded and the answer the caller got. The table from account_calls drives
// the tests that cover every command; the others pick single commands for one rule each. A loop
// must reset the backend before each round, or requests of earlier rounds would add to the count.
// The server is shared by the whole suite, while each test has its own harness and so starts with
// a fresh session.
struct AccountCall {
  std::string command;
  Json args;
  std::string method;
  std::string path;
  bool bearer;
  std::optional<Json> body;
};

const std::vector<AccountCall>& account_calls() {
  static const std::vector<AccountCall> calls = {
      {"auth_me_state", Json::object(), "GET", "/me/state", true, std::nullopt},
      {"plans_list", Json::object(), "GET", "/plans", false, std::nullopt},
      {"auth_update_display_name", {{"displayName", "  김 변호사 "}}, "PATCH", "/me", true,
       Json{{"displayName", "  김 변호사 "}}},
      {"auth_list_members", Json::object(), "GET", "/members", true, std::nullopt},
      {"auth_create_invitation", {{"email", " a@b.kr "}}, "POST", "/invitations", true, Json{{"email", " a@b.kr "}}},
      {"auth_cancel_invitation", {{"invitationId", "inv-123"}}, "DELETE", "/invitations/inv-123", true, std::nullopt},
  };
  return calls;
}

class AccountCommands : public FakeServerSuite {
 protected:
  static FakeBackend& backend() { return server(); }
  // Initialised when the fixture is constructed, which is after SetUpTestSuite has started the
  // server and before SetUp resets it, so the URL is already there.
  AuthHarness harness{AuthHarness::config_for(server().url())};

};

TEST_F(AccountCommands, SendExactlyWhatTheBackendTableSays) {
  harness.sign_in_as("access-token-1");
  for (const auto& call : account_calls()) {
    SCOPED_TRACE(call.command);
    backend().reset();
    // The reply carries the command's name, so an answer that belonged to another command would
    // not compare equal.
    backend().script(call.method, call.path, 200, R"({"from":")" + call.command + R"(","z":1,"a":[true]})");
    auto answer = harness.call(call.command, call.args);
    ASSERT_TRUE(answer.resolved) << answer.json;
    EXPECT_EQ(answer.value(), Json::parse(R"({"from":")" + call.command + R"(","z":1,"a":[true]})"));

    auto requests = backend().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, call.method);
    EXPECT_EQ(requests[0].path, call.path);
    // The session is signed in for every command, so for plans_list this shows that the token is
    // held back and not merely missing. An absent header is nullopt, which differs from an empty
    // one.
    EXPECT_EQ(requests[0].header("Authorization"),
              call.bearer ? std::optional<std::string>("Bearer access-token-1") : std::nullopt);
    // The harness config does contain an anon key; these commands must not send it.
    EXPECT_EQ(requests[0].header("apikey"), std::nullopt);
    if (call.body) {
      EXPECT_EQ(Json::parse(requests[0].body), *call.body);
      EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    } else {
      EXPECT_EQ(requests[0].body, "");
    }
  }
}

TEST_F(AccountCommands, SignedOutTheBearerCommandsSendNothing) {
  for (const auto& call : account_calls()) {
    SCOPED_TRACE(call.command);
    backend().reset();
    // A good reply is scripted even for the bearer commands, so one that did go out would be
    // answered with success and fail the checks below.
    backend().script(call.method, call.path, 200, R"({"plans":[]})");
    auto answer = harness.call(call.command, call.args);
    if (call.bearer) {
      ASSERT_FALSE(answer.resolved);
      EXPECT_EQ(rejection_error(answer),
                (AppError{"auth", "NOT_AUTHENTICATED", "세션이 없습니다. 다시 로그인하세요.", false}));
      EXPECT_TRUE(backend().requests().empty());
    } else {
      EXPECT_TRUE(answer.resolved);
      EXPECT_EQ(backend().requests().size(), 1u);
    }
  }
}

// One scripted reply and the outcome wanted from it. An empty action means a plain reply. A
// resolved answer is compared whole, but the message after the bar is only a prefix, because
// parser and transport errors go on with details.
struct ReplyCase {
  const char* name;
  int status;
  std::string body;
  std::string action;
  bool resolved;
  std::string expected;  // the answer's JSON, or code + "|" + message of the rejection
};

TEST_F(AccountCommands, RepliesOnEveryCommand) {
  harness.sign_in_as("tok");
  // An empty body resolves to null, yet a body of only whitespace is a parse failure. A refusal
  // whose JSON repeats a key is not used for its message and falls back to the text with the HTTP
  // status.
  const ReplyCase cases[] = {
      {"empty 2xx", 200, "", "", true, "null"},
      {"204", 204, "", "", true, "null"},
      {"whitespace 2xx", 200, " \n", "", false, "NETWORK_FAILED|응답 파싱 실패: "},
      {"html 2xx", 200, "<!doctype html>", "", false, "NETWORK_FAILED|응답 파싱 실패: "},
      {"401", 401, R"({"message":"jwt expired"})", "", false, "NOT_AUTHENTICATED|세션이 없습니다. 다시 로그인하세요."},
      {"refusal with message", 409, R"({"message":"이미 초대된 주소입니다"})", "", false,
       "AUTH_FAILED|이미 초대된 주소입니다"},
      {"duplicate key", 400, R"({"message":"a","message":"b"})", "", false, "AUTH_FAILED|요청 실패 (HTTP 400)"},
      {"html 500", 500, "<html><body>oops</body></html>", "", false, "AUTH_FAILED|요청 실패 (HTTP 500)"},
      {"connection dropped", 0, "", "close", false, "NETWORK_FAILED|error sending request for url ("},
      {"body cut short", 200, "{\"a\":1}", "truncate", false, "NETWORK_FAILED|error decoding response body for url ("},
      // The body is read before the status is looked at.
      {"401 body cut short", 401, "{}", "truncate", false, "NETWORK_FAILED|error decoding response body for url ("},
  };
  for (const auto& call : account_calls()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(call.command + " / " + c.name);
      backend().reset();
      backend().script(call.method, call.path, c.status, c.body, c.action);
      auto answer = harness.call(call.command, call.args);
      ASSERT_EQ(answer.resolved, c.resolved) << answer.json;
      if (c.resolved) {
        EXPECT_EQ(answer.json, c.expected);
      } else {
        const AppError error = rejection_error(answer);
        // Splits at the first bar: "AUTH_FAILED|요청 실패 (HTTP 500)" gives the code AUTH_FAILED and
        // the rest as the message prefix.
        const auto bar = c.expected.find('|');
        EXPECT_EQ(error.code, c.expected.substr(0, bar));
        EXPECT_TRUE(error.message.starts_with(c.expected.substr(bar + 1))) << error.message;
        // In these cases only transport and parse failures may be retried; a 401 or another
        // refusal may not.
        EXPECT_EQ(error.retryable, error.code == "NETWORK_FAILED");
        // "tok" is the bearer token, which must not leak into a text shown to the user.
        EXPECT_EQ(error.message.find("tok"), std::string::npos);
      }
      // No reply ends the session.
      EXPECT_EQ(harness.access_token(), "tok");
    }
  }
}

TEST_F(AccountCommands, After401TheSameTokenIsSentAgain) {
  harness.sign_in_as("same-token");
  backend().script("GET", "/me/state", 401, "");
  // The answers are ignored. What counts is that the 401 neither clears the token nor sets off a
  // further request, so exactly two arrive.
  harness.call("auth_me_state");
  harness.call("auth_me_state");
  auto requests = backend().requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer same-token");
}

TEST_F(AccountCommands, InvitationIdStaysOnePathSegment) {
  harness.sign_in_as("tok");
  // Reserved characters are percent-encoded, so "a/b" stays one segment. The dots of ".." are
  // encoded too, since URL normalisation would otherwise take it as a step up and drop
  // "/invitations". An empty id is still sent and leaves the path ending in a slash.
  const std::pair<std::string, std::string> cases[] = {
      {"a/b", "/invitations/a%2Fb"},
      {"x?y#z", "/invitations/x%3Fy%23z"},
      {"50%", "/invitations/50%25"},
      {"..", "/invitations/%2E%2E"},
      {"", "/invitations/"},
  };
  for (const auto& [id, path] : cases) {
    backend().reset();
    harness.call("auth_cancel_invitation", {{"invitationId", id}});
    auto requests = backend().requests();
    ASSERT_EQ(requests.size(), 1u) << id;
    EXPECT_EQ(requests[0].path, path);
    EXPECT_EQ(requests[0].method, "DELETE");
  }
}

TEST_F(AccountCommands, TrailingSlashInTheBaseDoublesTheSlash) {
  // Base and path are joined as plain text: a base ending in "/" plus "/me/state" gives
  // "//me/state". This second harness has its own session and needs its own sign-in.
  AuthHarness slashed(AuthConfig{"", "", backend().url() + "/", "", ""});
  slashed.sign_in_as("tok");
  slashed.call("auth_me_state");
  slashed.call("plans_list");
  auto requests = backend().requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "//me/state");
  EXPECT_EQ(requests[1].path, "//plans");
}

TEST_F(AccountCommands, BadArgumentsAreRefusedBeforeAnyRequest) {
  harness.sign_in_as("tok");
  auto missing = harness.call("auth_create_invitation", Json::object());
  EXPECT_FALSE(missing.resolved);
  // The rejection here is a bare JSON string, not an object with stage and code.
  EXPECT_EQ(missing.value(),
            "invalid args `email` for command `auth_create_invitation`: command auth_create_invitation missing required "
            "key email");
  auto wrong_type = harness.call("auth_update_display_name", {{"displayName", 5}});
  EXPECT_FALSE(wrong_type.resolved);
  // Checked after both calls. The session is signed in, so nothing but the arguments can have held
  // the requests back.
  EXPECT_TRUE(backend().requests().empty());
}

}  // namespace
}  // namespace qv::testing
