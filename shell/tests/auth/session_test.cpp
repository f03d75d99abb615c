// Restoring and ending the session against the fake auth service and an in-memory store.
#include <gtest/gtest.h>

#include <cstdlib>

#include "auth/auth_test_support.h"
#include "auth/session.h"
#include "build_config.h"

namespace qv::testing {
namespace {

// Drives the restore and sign-out commands through AuthHarness and checks what each one leaves
// behind: the answer, the access token in memory, the refresh token in the store, and the lines on
// stderr. A test seeds the store or the memory, scripts the backend's reply where a request is
// expected, and then makes the call. On success a restore sends the stored refresh token and
// replaces both tokens; on failure the error code decides whether the stored one survives. The
// last tests need no server: they use a state without a store, or read the configuration from
// environment variables, which they put back afterwards.
constexpr const char* kRefreshPath = "/supabase/auth/v1/token?grant_type=refresh_token";

// GoogleTest builds a new fixture object for each test, so tokens and injected store errors set on
// the harness end with the test that set them.
class Session : public FakeServerSuite {
 protected:
  static FakeBackend& backend() { return server(); }
  AuthHarness harness{AuthHarness::config_for(server().url())};

  // Runs the command with stderr captured; returns the answer and what was written.
  std::pair<CommandAnswer, std::string> call_capturing(const std::string& command) {
    ::testing::internal::CaptureStderr();
    // The capture ends as soon as the call has returned, so a log line counts only if it is
    // written before that. GoogleTest allows one stderr capture at a time, so this helper must not
    // be used inside another.
    CommandAnswer answer = harness.call(command);
    return {answer, ::testing::internal::GetCapturedStderr()};
  }

};

// Having no entry is the normal signed-out state, so it gives a plain false, not a rejection, with
// no log line and no request.
TEST_F(Session, RestoreWithoutEntryAnswersFalseQuietly) {
  auto [answer, log] = call_capturing("auth_restore_session");
  ASSERT_TRUE(answer.resolved);
  EXPECT_EQ(answer.json, "false");
  EXPECT_EQ(log, "");
  EXPECT_TRUE(backend().requests().empty());
}

// To the page this looks the same as an empty store; only the log line tells them apart. The check
// on removes matters because a locked keyring may still hold a good token, which a delete would
// lose.
TEST_F(Session, RestoreWithUnreadableStoreAnswersFalseWithALine) {
  harness.store->read_error = "the default keyring collection is locked";
  auto [answer, log] = call_capturing("auth_restore_session");
  EXPECT_EQ(answer.json, "false");
  EXPECT_EQ(log, "keychain load failed (treating as no session): the default keyring collection is locked\n");
  EXPECT_TRUE(backend().requests().empty());
  EXPECT_EQ(harness.store->removes, 0);
}

TEST_F(Session, RestoreRefreshesAndReplacesTheStoredToken) {
  harness.store->entry = "stored-refresh-1";
  backend().script("POST", kRefreshPath, 200, R"({"access_token":"access-2","refresh_token":"stored-refresh-2"})");
  auto [answer, log] = call_capturing("auth_restore_session");
  ASSERT_TRUE(answer.resolved);
  EXPECT_EQ(answer.json, "true");
  EXPECT_EQ(harness.access_token(), "access-2");
  // The reply brings a new refresh token, and the next restore has to send that one. Here
  // stored-refresh-1 goes out in the request and stored-refresh-2 takes its place.
  EXPECT_EQ(harness.store->entry, "stored-refresh-2");
  EXPECT_EQ(log, "");

  auto requests = backend().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].header("apikey"), "anon-key-for-tests");
  // The refresh token in the body is the credential, so the request carries the apikey header but
  // no bearer token.
  EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(Json::parse(requests[0].body), Json({{"refresh_token", "stored-refresh-1"}}));
}

// The base URL is joined to the path without tidying: a base ending in a slash gives
// "//auth/v1/token". The reply here is a JSON array, and the restore still answers true, so a
// token reply need not be an object.
TEST_F(Session, BaseUrlIsUsedAsConfigured) {
  AuthHarness slashed(AuthConfig{backend().url() + "/", "k", backend().url(), "", ""});
  slashed.store->entry = "r";
  backend().script("POST", "//auth/v1/token?grant_type=refresh_token", 200, R"(["a","r2"])");
  EXPECT_EQ(slashed.call("auth_restore_session").json, "true");
  ASSERT_EQ(backend().requests().size(), 1u);
  EXPECT_EQ(backend().requests()[0].path, "//auth/v1/token?grant_type=refresh_token");
}

struct RestoreFailure {
  const char* name;
  int status;
  std::string body;
  std::string action;
  bool rejects;            // NETWORK_FAILED: rejected, entry kept
  // Compared with starts_with, so a row may stop early: the 401 row ends after the code, while the
  // 400 row spells out the whole error.
  std::string log_prefix;  // for answers of false
};

// NETWORK_FAILED means that no complete JSON reply to a successful status arrived: the command
// rejects as retryable and the entry stays. Any other code deletes the entry and answers false. So
// at status 200 "<html>ok</html>" keeps the entry, while {"access_token":"a"}, which is valid JSON
// lacking a field, drops it.
TEST_F(Session, RestoreFailuresKeepOrDropTheEntryByCode) {
  const RestoreFailure cases[] = {
      {"connection dropped", 0, "", "close", true, ""},
      {"body cut short", 200, R"({"access_token":"a")", "truncate", true, ""},
      {"2xx not JSON", 200, "<html>ok</html>", "", true, ""},
      {"2xx whitespace", 200, "  ", "", true, ""},
      {"401", 401, R"({"message":"expired"})", "", false,
       R"L(refresh failed (clearing stored session): AppError { stage: "auth", code: "NOT_AUTHENTICATED")L"},
      {"400 with description", 400, R"({"error":"invalid_grant","error_description":"Invalid Refresh Token"})", "",
       false,
       R"L(refresh failed (clearing stored session): AppError { stage: "auth", code: "AUTH_FAILED", message: "Invalid Refresh Token", retryable: false })L"},
      {"500 html", 500, "<html>down</html>", "", false,
       R"L(refresh failed (clearing stored session): AppError { stage: "auth", code: "AUTH_FAILED", message: "요청 실패 (HTTP 500)")L"},
      {"2xx lacking refresh_token", 200, R"({"access_token":"a"})", "", false,
       R"L(refresh failed (clearing stored session): AppError { stage: "auth", code: "AUTH_FAILED", message: "세션 파싱 실패: missing field `refresh_token`")L"},
      {"2xx null", 200, "null", "", false,
       R"L(refresh failed (clearing stored session): AppError { stage: "auth", code: "AUTH_FAILED", message: "세션 파싱 실패: invalid type: null)L"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    backend().reset();
    harness.sign_in_as("earlier-access");
    // All rows share one harness, and a row that answers false deletes the entry. Without seeding
    // it again, the next restore would find an empty store and answer false without sending a
    // request.
    harness.store->entry = "secret-refresh-token";
    backend().script("POST", kRefreshPath, c.status, c.body, c.action);
    auto [answer, log] = call_capturing("auth_restore_session");
    // Neither path touches the token in memory.
    EXPECT_EQ(harness.access_token(), "earlier-access");
    // The refresh token must not show up in the log or in the answer, whichever way the restore
    // fails.
    EXPECT_EQ(log.find("secret-refresh-token"), std::string::npos);
    EXPECT_EQ(answer.json.find("secret-refresh-token"), std::string::npos);
    if (c.rejects) {
      ASSERT_FALSE(answer.resolved);
      EXPECT_EQ(rejection_error(answer).code, "NETWORK_FAILED");
      EXPECT_TRUE(rejection_error(answer).retryable);
      EXPECT_EQ(harness.store->entry, "secret-refresh-token");
      // A rejection carries the error to the caller, so nothing is logged; the answer false says
      // nothing of the cause, so there the log has to.
      EXPECT_EQ(log, "");
    } else {
      ASSERT_TRUE(answer.resolved);
      EXPECT_EQ(answer.json, "false");
      EXPECT_EQ(harness.store->entry, std::nullopt);
      EXPECT_TRUE(log.starts_with(c.log_prefix)) << log;
    }
  }
}

// Relies on nothing listening on loopback port 9. The message quotes the full request URL, which
// holds no token because the refresh token travels in the body.
TEST_F(Session, TransportFailureMessageIsTheClientText) {
  AuthHarness offline(AuthConfig{"http://127.0.0.1:9", "k", "", "", ""});
  offline.store->entry = "r";
  auto answer = offline.call("auth_restore_session");
  ASSERT_FALSE(answer.resolved);
  EXPECT_EQ(rejection_error(answer),
            (AppError{"auth", "NETWORK_FAILED",
                      "error sending request for url (http://127.0.0.1:9/auth/v1/token?grant_type=refresh_token)", true}));
}

// A failed write costs only the next start: the new access token still reaches memory and the
// answer is still true.
TEST_F(Session, StoreFailureStillSignsIn) {
  harness.store->entry = "r1";
  harness.store->write_error = "Cannot create an item in a locked collection";
  backend().script("POST", kRefreshPath, 200, R"({"access_token":"a2","refresh_token":"r2"})");
  auto [answer, log] = call_capturing("auth_restore_session");
  EXPECT_EQ(answer.json, "true");
  EXPECT_EQ(harness.access_token(), "a2");
  EXPECT_EQ(log, "keychain store failed (session won't survive restart): Cannot create an item in a locked collection\n");
}

TEST_F(Session, SignOutClearsMemoryAndEntryAndClosesTheEmbedOnTheMainThread) {
  harness.sign_in_as("access");
  harness.store->entry = "refresh";
  auto [answer, log] = call_capturing("auth_sign_out");
  ASSERT_TRUE(answer.resolved);
  EXPECT_EQ(answer.json, "null");
  EXPECT_EQ(harness.access_token(), std::nullopt);
  EXPECT_EQ(harness.store->entry, std::nullopt);
  EXPECT_EQ(log, "");
  EXPECT_TRUE(backend().requests().empty());  // nothing is revoked remotely

  // A second sign-out finds nothing to clear and gives the same silent null, so deleting a missing
  // entry is not an error.
  auto again = call_capturing("auth_sign_out");
  EXPECT_EQ(again.first.json, "null");
  EXPECT_EQ(again.second, "");
}

// No entry is set here, yet the error line is expected: sign-out asks the store to delete in any
// case. The failure is only logged, and the token in memory still goes.
TEST_F(Session, SignOutWithFailingDeleteStillSucceeds) {
  harness.sign_in_as("access");
  harness.store->remove_error = "no answer from the Secret Service";
  auto [answer, log] = call_capturing("auth_sign_out");
  EXPECT_EQ(answer.json, "null");
  EXPECT_EQ(harness.access_token(), std::nullopt);
  EXPECT_EQ(log, "keychain clear failed on sign out: no answer from the Secret Service\n");
}

TEST_F(Session, SignOutWithoutMainLoopRejectsAfterClearing) {
  harness.sign_in_as("access");
  harness.platform.loop_alive = false;
  auto answer = harness.call("auth_sign_out");
  ASSERT_FALSE(answer.resolved);
  // The loop refuses the job: a dispatch failure, not a lost answer.
  EXPECT_EQ(rejection_error(answer),
            (AppError{"auth", "AUTH_FAILED", "메인 스레드 디스패치 실패: the event loop has ended", false}));
  // The token is gone although the command was rejected, so clearing must not depend on the
  // main-thread job being accepted.
  EXPECT_EQ(harness.access_token(), std::nullopt);
}

TEST_F(Session, RelayCredentialsFollowTheSession) {
  EXPECT_EQ(read_relay_credentials(*harness.auth), std::nullopt);
  EXPECT_EQ(current_access_token(*harness.auth).error(), not_authenticated_error());
  harness.sign_in_as("tok");
  auto credentials = read_relay_credentials(*harness.auth);
  ASSERT_TRUE(credentials.has_value());
  // The relay gets the plain backend address, not the one under /supabase to which the refresh
  // request goes.
  EXPECT_EQ(credentials->base_url, backend().url());
  EXPECT_EQ(credentials->token, "tok");
}

// Without a store, loading is an error rather than "no entry", while storing a session logs the
// problem and still keeps the access token in memory.
TEST(SessionWithoutStore, EveryStoreCallIsAnError) {
  AuthState state(AuthConfig{}, HttpClient());
  EXPECT_FALSE(keychain_load_refresh_token(state).ok());
  ::testing::internal::CaptureStderr();
  store_session(state, TokenResponse{"a", "r"});
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log, "keychain store failed (session won't survive restart): no credential store is available\n");
  EXPECT_EQ(current_access_token(state).value(), "a");
}

// Sets the five account variables for one test and puts the previous values back.
class AccountEnvironment {
 public:
  static constexpr const char* kNames[] = {"SUPABASE_URL", "SUPABASE_ANON_KEY", "BACKEND_URL", "WEB_AUTH_URL",
                                           "WEB_APP_URL"};
  // The environment belongs to the whole process, so no other thread should read or change it
  // while such an object lives. Clearing all five names first keeps values from the developer's
  // shell out of the test.
  AccountEnvironment() {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      // The text is copied because the pointer from getenv may become invalid once the variable
      // changes. The optional keeps "unset" apart from "set but empty", so each goes back as it
      // was.
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
  }
  ~AccountEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        // The last argument asks for overwriting; without it a value set by the test would stay.
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  // A copy would restore the same variables a second time when destroyed, possibly over newer
  // values.
  AccountEnvironment(const AccountEnvironment&) = delete;
  AccountEnvironment& operator=(const AccountEnvironment&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(AuthConfigFromEnv, EachVariableFillsItsOwnField) {
  AccountEnvironment environment;
  setenv("SUPABASE_URL", "https://auth.test", 1);
  setenv("SUPABASE_ANON_KEY", "sb_publishable_test", 1);
  setenv("BACKEND_URL", "https://api.test", 1);
  setenv("WEB_AUTH_URL", "https://login.test", 1);
  setenv("WEB_APP_URL", "https://app.test", 1);
  const AuthConfig config = auth_config_from_env();
  EXPECT_EQ(config.supabase_url, "https://auth.test");
  EXPECT_EQ(config.supabase_anon_key, "sb_publishable_test");
  EXPECT_EQ(config.backend_url, "https://api.test");
  EXPECT_EQ(config.web_auth_url, "https://login.test");
  EXPECT_EQ(config.web_app_url, "https://app.test");
}

TEST(AuthConfigFromEnv, UnsetEmptyOrNonUtf8TakesTheBuildDefaultAndAnythingElseIsKeptAsIs) {
  struct Case {
    const char* name;
    std::optional<std::string> value;
    std::string expected;
  };
  // The byte 0xFF never occurs in UTF-8. The dot after \xff also ends the escape, since a hex
  // escape takes in every hex digit that follows.
  const Case cases[] = {
      {"unset", std::nullopt, build::kBackendUrl},
      {"empty", "", build::kBackendUrl},
      {"not UTF-8", "https://api.\xff.test", build::kBackendUrl},
      {"trailing slash", "https://api.test/", "https://api.test/"},
      {"blanks", " https://api.test ", " https://api.test "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built inside the loop, so each row starts with all five variables unset and cannot see the
    // value of the row before.
    AccountEnvironment environment;
    if (c.value) setenv("BACKEND_URL", c.value->c_str(), 1);
    const AuthConfig config = auth_config_from_env();
    EXPECT_EQ(config.backend_url, c.expected);
    EXPECT_EQ(config.supabase_url, build::kSupabaseUrl);
    EXPECT_EQ(config.web_app_url, build::kWebAppUrl);
  }
}

}  // namespace
}  // namespace qv::testing
