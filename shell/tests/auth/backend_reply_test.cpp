// The shared readers of backend replies and their strict record readers.
#include <gtest/gtest.h>

#include "auth/backend_reply.h"
#include "auth/session.h"

namespace qv {
namespace {

// Feeds hand-built replies, with no server, to the functions that turn backend replies into JSON,
// tokens or errors. read_backend_reply takes a status and body and gives JSON or an AppError, and
// map_coded_error_reply does the same work for refusals that may carry a code. read_token_response
// starts from JSON that is already parsed and reports problems as plain text. The small helpers
// here build the inputs and the expected errors, which are mostly compared as whole values.
const AppError kNotAuthenticated{"auth", "NOT_AUTHENTICATED", "세션이 없습니다. 다시 로그인하세요.", false};

AppError auth_failed(std::string message) { return AppError{"auth", "AUTH_FAILED", std::move(message), false}; }

// Leaves the headers empty, so the outcomes rest on status and body alone.
HttpResponse reply(long status, std::string body) { return HttpResponse{ResponseHead{status, {}}, std::move(body)}; }

TEST(ReadBackendReply, SuccessBodiesBecomeJson) {
  // An empty body and the literal null give the same value, so a caller can't tell them apart.
  EXPECT_EQ(read_backend_reply(reply(204, "")).value(), Json(nullptr));
  EXPECT_EQ(read_backend_reply(reply(200, "null")).value(), Json(nullptr));
  EXPECT_EQ(read_backend_reply(reply(200, "\"text\"")).value(), Json("text"));
  EXPECT_EQ(read_backend_reply(reply(201, "[1,{\"b\":2}]")).value(), Json::parse("[1,{\"b\":2}]"));
}

TEST(ReadBackendReply, SuccessBodiesThatAreNotJsonAreNetworkFailures) {
  // The whole body must be one JSON value: text after a complete object fails just as a cut-off
  // object does.
  for (const char* body : {" ", "\n\t", "<html></html>", "{\"a\":1} trailing", "{\"a\":"}) {
    auto result = read_backend_reply(reply(200, body));
    ASSERT_FALSE(result.ok()) << body;
    EXPECT_EQ(result.error().code, "NETWORK_FAILED");
    EXPECT_TRUE(result.error().retryable);
    EXPECT_TRUE(result.error().message.starts_with("응답 파싱 실패: ")) << result.error().message;
    // The JSON library starts its exception texts with this tag; it must be stripped before the
    // message reaches the user.
    EXPECT_EQ(result.error().message.find("[json.exception"), std::string::npos);
  }
}

// Shared by the tests of both error readers. Expected errors are compared in full, so stage, code,
// message and the retry flag all count.
struct RefusedCase {
  long status;
  std::string body;
  AppError expected;
};

TEST(ReadBackendReply, RefusalsTakeTheFirstPresentMessage) {
  // A null field counts as absent, but an empty string counts as present: with "msg" empty,
  // "message" is ignored and the error text is empty. "error_description" wins over "error". A
  // known field of the wrong type or given twice spoils the whole body, and the HTTP status text
  // is used, while unknown fields may hold anything. An array stands for the fields by position
  // and needs exactly four entries, so three or five fall back as well.
  const RefusedCase cases[] = {
      {401, "{\"message\":\"expired\"}", kNotAuthenticated},
      {401, "<html>", kNotAuthenticated},
      {500, "<html><body>Internal</body></html>", auth_failed("요청 실패 (HTTP 500)")},
      {400, "", auth_failed("요청 실패 (HTTP 400)")},
      {400, "{}", auth_failed("요청 실패 (HTTP 400)")},
      {400, R"({"msg":"","message":"ignored"})", auth_failed("")},
      {400, R"({"message":null,"error":"bad_grant"})", auth_failed("bad_grant")},
      {400, R"({"error":"invalid_grant","error_description":"Refresh token not found"})",
       auth_failed("Refresh token not found")},
      {400, R"({"msg":"a","msg":"b"})", auth_failed("요청 실패 (HTTP 400)")},
      {400, R"({"error":{"nested":"object"}})", auth_failed("요청 실패 (HTTP 400)")},
      {400, R"({"message":5})", auth_failed("요청 실패 (HTTP 400)")},
      {400, R"({"other":{"msg":5},"list":[1,2],"message":"kept"})", auth_failed("kept")},
      {400, R"(["first",null,null,null])", auth_failed("first")},
      {400, R"([null,null,"third",null])", auth_failed("third")},
      {400, R"(["first",null,null])", auth_failed("요청 실패 (HTTP 400)")},
      {400, R"(["a",null,null,null,null])", auth_failed("요청 실패 (HTTP 400)")},
      {400, R"([{"msg":"x"},null,null,null])", auth_failed("요청 실패 (HTTP 400)")},
      {400, R"("just a string")", auth_failed("요청 실패 (HTTP 400)")},
      {409, R"(  {"message":"padded"}  )", auth_failed("padded")},
      {409, R"({"message":"x"} junk)", auth_failed("요청 실패 (HTTP 409)")},
      {403, R"({"message":"first"}{"message":"second"})", auth_failed("요청 실패 (HTTP 403)")},
  };
  for (const auto& c : cases) {
    auto result = read_backend_reply(reply(c.status, c.body));
    ASSERT_FALSE(result.ok()) << c.body;
    EXPECT_EQ(result.error(), c.expected) << c.status << " " << c.body;
  }
}

TEST(MapCodedErrorReply, CodeDecidesTheStage) {
  // A code that is present, even an empty one, moves the error to the "usage" stage and is passed
  // on as it is; without one the result is AUTH_FAILED. A 401 is decided before the body counts,
  // so its quota_exceeded is dropped. A code without a message keeps the code and takes the HTTP
  // status text. The array form is code then message, and a single entry is not enough.
  const RefusedCase cases[] = {
      {401, R"({"code":"quota_exceeded","message":"x"})", kNotAuthenticated},
      {402, R"({"code":"quota_exceeded","message":"한도 초과"})", AppError{"usage", "quota_exceeded", "한도 초과", false}},
      {409, R"({"code":"already_settled"})", AppError{"usage", "already_settled", "요청 실패 (HTTP 409)", false}},
      {400, R"({"code":"","message":"empty code"})", AppError{"usage", "", "empty code", false}},
      {400, R"({"message":"only a message"})", auth_failed("only a message")},
      {400, R"({"code":null,"message":null})", auth_failed("요청 실패 (HTTP 400)")},
      {400, R"(["c","m"])", AppError{"usage", "c", "m", false}},
      {400, R"(["c"])", auth_failed("요청 실패 (HTTP 400)")},
      {400, R"({"code":"a","code":"b"})", auth_failed("요청 실패 (HTTP 400)")},
      {400, R"({"code":7})", auth_failed("요청 실패 (HTTP 400)")},
      {502, "<html>Bad gateway</html>", auth_failed("요청 실패 (HTTP 502)")},
      {500, "", auth_failed("요청 실패 (HTTP 500)")},
  };
  for (const auto& c : cases) {
    // The table stores the status as long; its values are three-digit codes, so narrowing to 16
    // bits loses nothing.
    EXPECT_EQ(map_coded_error_reply(static_cast<std::uint16_t>(c.status), c.body), c.expected) << c.body;
  }
}

TEST(ReadTokenResponse, ObjectOrPairOfStrings) {
  // The extra "expires_in" is ignored. In the array form the position decides: access token first,
  // refresh token second.
  auto from_object = read_token_response(Json::parse(R"({"access_token":"a","refresh_token":"r","expires_in":3600})"));
  ASSERT_TRUE(from_object.ok());
  EXPECT_EQ(from_object->access_token, "a");
  EXPECT_EQ(from_object->refresh_token, "r");
  auto from_array = read_token_response(Json::parse(R"(["a","r"])"));
  ASSERT_TRUE(from_array.ok());
  EXPECT_EQ(from_array->refresh_token, "r");
}

TEST(ReadTokenResponse, ErrorsNameTheProblem) {
  // A field set to null is a type error, not a missing field. Arrays that are too short and too
  // long are worded differently: one entry names the struct, three entries give only the expected
  // count.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"access_token":"a"})", "missing field `refresh_token`"},
      {R"({"refresh_token":"r"})", "missing field `access_token`"},
      {R"({"access_token":5,"refresh_token":"r"})", "invalid type: integer `5`, expected a string"},
      {R"({"access_token":"a","refresh_token":null})", "invalid type: null, expected a string"},
      {R"(["a"])", "invalid length 1, expected struct TokenResponse with 2 elements"},
      {R"([])", "invalid length 0, expected struct TokenResponse with 2 elements"},
      {R"(["a","r","x"])", "invalid length 3, expected 2 elements"},
      {"null", "invalid type: null, expected struct TokenResponse"},
      {"42", "invalid type: integer `42`, expected struct TokenResponse"},
  };
  for (const auto& [body, text] : cases) {
    auto result = read_token_response(Json::parse(body));
    ASSERT_FALSE(result.ok()) << body;
    // The error is the text itself and is compared in full, so a change of wording breaks this
    // test.
    EXPECT_EQ(result.error(), text);
  }
}

}  // namespace
}  // namespace qv
