// Restore, browser sign-in, restart and sign-out with the refresh token in the real
// Secret Service (testing/with-keyring), the auth service and backend faked.
#include <gtest/gtest.h>

#include <cstdlib>

#include "auth/auth_test_support.h"
#include "auth/browser_signin.h"
#include "platform/linux/credential_store_secret.h"

namespace qv::testing {
namespace {

// The query is part of the path under which the fake backend's replies are scripted.
constexpr const char* kRefreshPath = "/supabase/auth/v1/token?grant_type=refresh_token";

// The two harnesses act as two runs of the application. They share the config, the keyring and a
// backend that is reset in between, so the second run can only restore the session from the stored
// refresh token.
TEST(SessionCycle, SurvivesARestartThroughTheKeyringAndEndsAtSignOut) {
  const char* flag = std::getenv("QV_IN_KEYRING_SESSION");
  if (!flag || std::string(flag) != "1") GTEST_SKIP() << "needs testing/with-keyring (private keyring)";
  auto keyring = std::make_shared<platform::SecretServiceCredentialStore>();
  ASSERT_TRUE(keyring->remove().ok());
  FakeBackend backend;
  const AuthConfig config = AuthHarness::config_for(backend.url());

  {
    AuthHarness first_run(config, keyring);
    // With nothing stored, restore resolves to false and does not contact the backend.
    EXPECT_EQ(first_run.call("auth_restore_session").json, "false");
    EXPECT_TRUE(backend.requests().empty());

    ASSERT_TRUE(first_run.call("auth_start_browser_signin").resolved);
    std::string state;
    {
      // The sign-in creates the state itself, so the test has to copy it from the pending record,
      // under that record's mutex, to build a matching callback link.
      std::shared_lock lock(first_run.auth->pending_mutex);
      state = first_run.auth->pending_signin->state;
    }
    // Scripted before the deep link is delivered, because the link sets off the token request that
    // this reply answers.
    backend.script("POST", "/auth/desktop/token", 200, R"({"access_token":"access-1","refresh_token":"refresh-1"})");
    on_deep_link_urls(first_run.app(), Json::array({"quorvantix://auth/callback?code=c&state=" + state}).dump());
    first_run.finish_tasks();
    ASSERT_EQ(first_run.platform.recorded_events().size(), 1u);
    EXPECT_EQ(first_run.platform.recorded_events()[0].first, "auth:browser-signin-complete");
    EXPECT_EQ(first_run.access_token(), "access-1");
    EXPECT_EQ(keyring->read().value(), "refresh-1");
  }

  // Drops the recorded sign-in request, so the count of 1 below covers the second run alone.
  backend.reset();
  AuthHarness second_run(config, keyring);
  // The reply carries a new refresh token: restore sends refresh-1 and must store refresh-2 in its
  // place, or the next restart would send the old one.
  backend.script("POST", kRefreshPath, 200, R"({"access_token":"access-2","refresh_token":"refresh-2"})");
  EXPECT_EQ(second_run.call("auth_restore_session").json, "true");
  ASSERT_EQ(backend.requests().size(), 1u);
  EXPECT_EQ(Json::parse(backend.requests()[0].body), Json({{"refresh_token", "refresh-1"}}));
  EXPECT_EQ(second_run.access_token(), "access-2");
  EXPECT_EQ(keyring->read().value(), "refresh-2");

  EXPECT_EQ(second_run.call("auth_sign_out").json, "null");
  EXPECT_EQ(second_run.access_token(), std::nullopt);
  EXPECT_EQ(keyring->read().value(), std::nullopt);
  // Sign-out emptied the entry, so restore answers as it did on the very first start.
  EXPECT_EQ(second_run.call("auth_restore_session").json, "false");
}

// Sets two failures of the same refresh side by side: without a reply from the server the call is
// rejected and the token stays, while a 400 reply resolves to false and removes it.
TEST(SessionCycle, RefusedRefreshDeletesTheKeyringEntry) {
  const char* flag = std::getenv("QV_IN_KEYRING_SESSION");
  if (!flag || std::string(flag) != "1") GTEST_SKIP() << "needs testing/with-keyring (private keyring)";
  auto keyring = std::make_shared<platform::SecretServiceCredentialStore>();
  ASSERT_TRUE(keyring->write("revoked-refresh").ok());
  FakeBackend backend;
  AuthHarness run(AuthHarness::config_for(backend.url()), keyring);

  backend.script("POST", kRefreshPath, 0, "", "close");
  EXPECT_FALSE(run.call("auth_restore_session").resolved);  // offline: kept for the next try
  EXPECT_EQ(keyring->read().value(), "revoked-refresh");

  backend.script("POST", kRefreshPath, 400, R"({"error_description":"Invalid Refresh Token: Already Used"})");
  ::testing::internal::CaptureStderr();
  // Only this call runs while stderr is captured; the check on the log is that the token's value
  // does not appear in it.
  EXPECT_EQ(run.call("auth_restore_session").json, "false");
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find("revoked-refresh"), std::string::npos);
  EXPECT_EQ(keyring->read().value(), std::nullopt);
}

}  // namespace
}  // namespace qv::testing
