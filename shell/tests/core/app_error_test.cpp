/*
 * Pins how an AppError is built and written out. The named constructors fix stage, code and retry
 * flag and take only the message; the tests then follow such errors into a JSON value, an event
 * payload and a debug text. The two JSON forms hold the same four members in different orders, and
 * both must carry quotes, control characters and broken UTF-8 without producing invalid JSON.
 */
#include <gtest/gtest.h>

#include "lib/app_error.h"
#include "lib/invoke.h"

namespace qv {
namespace {

// One row per constructor. The function pointer lets a single loop call them all, so a new
// constructor needs only a new row.
struct ConstructorCase {
  AppError (*make)(std::string);
  const char* stage;
  const char* code;
  bool retryable;
};

TEST(AppError, EachConstructorFixesStageCodeAndRetryable) {
  const ConstructorCase cases[] = {
      {app_error_file_write_failed, "export", "FILE_WRITE_FAILED", false},
      {app_error_base_verify_failed, "base_provision", "BASE_VERIFY_FAILED", false},
      {app_error_base_key_missing, "base_provision", "BASE_KEY_MISSING", false},
      {app_error_base_extract_failed, "base_provision", "BASE_EXTRACT_FAILED", true},
      {app_error_base_download_failed, "base_provision", "BASE_DOWNLOAD_FAILED", true},
      {app_error_base_tls_failed, "base_provision", "BASE_TLS_FAILED", true},
      {app_error_base_disk_insufficient, "base_provision", "BASE_DISK_INSUFFICIENT", true},
      {app_error_sidecar_spawn_failed, "sidecar_spawn", "SIDECAR_SPAWN_FAILED", true},
      {app_error_sidecar_health_failed, "sidecar_health", "SIDECAR_HEALTH_FAILED", true},
      {app_error_auth_failed, "auth", "AUTH_FAILED", false},
      {app_error_network_failed, "auth", "NETWORK_FAILED", true},
  };
  for (const auto& c : cases) {
    const AppError e = c.make("m");
    EXPECT_EQ(e.stage, c.stage);
    EXPECT_EQ(e.code, c.code);
    // The code is added to the output because the loop has no trace and a bare true or false would
    // not tell which row failed.
    EXPECT_EQ(e.retryable, c.retryable) << c.code;
    EXPECT_EQ(e.message, "m");
  }
}

// Compares whole errors, so the text forms may not differ in stage, code or retry flag either.
TEST(AppError, BorrowedTextFormsEqualOwnedForms) {
  EXPECT_EQ(app_error_sidecar_spawn_failed_text("x"), app_error_sidecar_spawn_failed("x"));
  EXPECT_EQ(app_error_sidecar_health_failed_text("y"), app_error_sidecar_health_failed("y"));
  EXPECT_EQ(app_error_auth_failed_text("z"), app_error_auth_failed("z"));
}

TEST(AppError, JsonValueListsMembersInKeyOrder) {
  const AppError e{"auth", "NOT_AUTHENTICATED", "세션이 없습니다. 다시 로그인하세요.", false};
  const Json value = serialize_app_error(e);
  EXPECT_EQ(value.size(), 4u);
  // The members come out sorted by name: code, message, retryable, stage. The event payload below
  // starts with stage instead.
  EXPECT_EQ(value.dump(),
            R"({"code":"NOT_AUTHENTICATED","message":"세션이 없습니다. 다시 로그인하세요.","retryable":false,"stage":"auth"})");
}

TEST(AppError, EventPayloadIsDeclarationOrderWithoutWhiteSpace) {
  const AppError e = app_error_auth_failed("세션 파싱 실패: x");
  EXPECT_EQ(app_error_event_payload(e),
            R"({"stage":"auth","code":"AUTH_FAILED","message":"세션 파싱 실패: x","retryable":false})");
}

TEST(AppError, HostileMessageSurvivesBothJsonFormsUnchanged) {
  // Mixes what JSON must escape, namely quotes, a backslash, a line feed, a tab and the control
  // character 0x01, with Korean text that has to come back unchanged.
  const std::string message = "say \"hi\" \\ path\nline\t한글\x01";
  const AppError e = app_error_network_failed(message);
  EXPECT_EQ(Json::parse(serialize_app_error(e).dump())["message"], message);
  const Json payload = Json::parse(app_error_event_payload(e));
  EXPECT_EQ(payload["message"], message);
  EXPECT_EQ(payload["stage"], "auth");
  EXPECT_EQ(payload["retryable"], true);
  // rfind with position 0 tries only the start of the text, so this is a prefix test: stage must
  // come first.
  EXPECT_EQ(app_error_event_payload(e).rfind("{\"stage\":", 0), 0u);
}

TEST(AppError, NonUtf8MessageIsWrittenAsValidJsonInBothForms) {
  const AppError e = app_error_base_extract_failed("열기 실패 \xFF\xE2\x82: /home/\xC3");
  // \xFF can never occur in UTF-8 and gives one U+FFFD. \xE2\x82 is a three-byte character cut
  // short and gives one for both bytes. The lone \xC3 at the end gives the third.
  const Json expected = "열기 실패 \uFFFD\uFFFD: /home/\uFFFD";
  EXPECT_EQ(Json::parse(to_json_text(serialize_app_error(e)))["message"], expected);
  EXPECT_EQ(Json::parse(app_error_event_payload(e))["message"], expected);
}

// A quote gains a backslash, a backslash is doubled and a line feed becomes the two characters \n,
// so the debug text stays on one line.
TEST(AppError, DebugFormEscapesQuotesBackslashesAndLineFeedsButNotKorean) {
  const AppError e = app_error_base_verify_failed("a \"b\" \\ c\n한글");
  EXPECT_EQ(app_error_debug_fmt(e),
            "AppError { stage: \"base_provision\", code: \"BASE_VERIFY_FAILED\", message: \"a \\\"b\\\" \\\\ c\\n한글\", "
            "retryable: false }");
}

// An empty message must still appear as a member, not be left out or turned into null.
TEST(AppError, EmptyMessageIsAnEmptyStringInEveryForm) {
  const AppError e = app_error_auth_failed("");
  EXPECT_EQ(serialize_app_error(e)["message"], "");
  EXPECT_NE(app_error_event_payload(e).find(R"("message":"")"), std::string::npos);
  EXPECT_NE(app_error_debug_fmt(e).find(R"(message: "")"), std::string::npos);
}

// A lower-case code has to pass through as it is, although the constructors above use upper case.
TEST(AppError, BackendCodesKeepTheirCase) {
  const AppError e{"usage", "org_disabled", "조직이 비활성화되었습니다", false};
  EXPECT_EQ(serialize_app_error(e)["code"], "org_disabled");
}

}  // namespace
}  // namespace qv
