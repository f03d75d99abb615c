// The embedded web app: the rules of its paths, URLs and placement, and its three commands
// plus sign-out's close against the fake backend and a fake platform.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "auth/auth_test_support.h"
#include "auth/embed.h"
#include "auth/embed_dispatch.h"

namespace qv {
namespace {

using testing::AuthHarness;
using testing::FakeServerSuite;
using testing::rejection_error;

// Gives an empty string for success, so a call that wrongly succeeds fails the comparison with the
// expected message. Overload resolution prefers this plain function to the template for
// Result<void>.
std::string message_of(const Result<void>& result) { return result ? std::string() : result.error().message; }
template <class T>
std::string message_of(const Result<T>& result) {
  return result ? std::string() : result.error().message;
}

TEST(EmbedInternalPath, Table) {
  struct Case {
    std::string path;
    bool accepted;
  };
  // Only the start of the path decides. Browsers read "//x" as another host and treat a backslash
  // like a slash, so both are refused, while the double slash inside "/a//b" stays on the same
  // site and is accepted.
  const Case cases[] = {
      {"/", true},
      {"/content/new?processingResultId=abc", true},
      {"/archive/abc", true},
      {"/a//b", true},
      {"", false},
      {"content", false},
      {"//x", false},
      {"/\\x", false},
      {"https://evil.example/", false},
  };
  for (const auto& c : cases) {
    auto checked = check_internal_path(c.path);
    EXPECT_EQ(checked.ok(), c.accepted) << c.path;
    if (!c.accepted) {
      EXPECT_EQ(checked.error(), app_error_auth_failed("유효하지 않은 내부 경로: " + c.path)) << c.path;
      // The script builder applies the same check, so a refused path cannot become a script.
      EXPECT_EQ(message_of(build_embed_navigate_script(c.path)), "유효하지 않은 내부 경로: " + c.path);
    }
  }
}

TEST(EmbedNavigateScript, CallsTheAppsNavigatorOrLoadsThePath) {
  // The page's own navigator is used when it defines one, which lets it change route without a
  // reload. Otherwise the path is loaded as an ordinary address.
  EXPECT_EQ(*build_embed_navigate_script("/archive"),
            "(function(){var p=\"/archive\";if(typeof window.__qvEmbedNavigate===\"function\")"
            "{window.__qvEmbedNavigate(p);}else{window.location.assign(p);}})();");
  // The path is data inside a JSON string: quotes and line breaks cannot end it.
  const std::string script = *build_embed_navigate_script("/a\"b\n</script>");
  // The quote becomes \" and the line break becomes \n, so the string literal ends only after the
  // whole path. The closing script tag passes through unchanged.
  EXPECT_NE(script.find("var p=\"/a\\\"b\\n</script>\";"), std::string::npos) << script;
}

TEST(EmbedHandoffUrl, FormEncodesCodeNextAndDisplayInOrder) {
  EXPECT_EQ(*build_handoff_url("https://app.example", "abc", "/content/new"),
            "https://app.example/handoff?code=abc&next=%2Fcontent%2Fnew&display=embed");
  // Form encoding turns the space into + and escapes even the tilde, as %7E. The & and = inside
  // the code become %26 and %3D, so they cannot start a parameter of their own.
  EXPECT_EQ(*build_handoff_url("https://app.example", "a b/c=d&e~", "/content/new?processingResultId=abc"),
            "https://app.example/handoff?code=a+b%2Fc%3Dd%26e%7E"
            "&next=%2Fcontent%2Fnew%3FprocessingResultId%3Dabc&display=embed");
  // Every trailing slash goes, not just one.
  EXPECT_EQ(*build_handoff_url("http://127.0.0.1:9000//", "c", "/"),
            "http://127.0.0.1:9000/handoff?code=c&next=%2F&display=embed");
  // A path in the base is kept: /base/ loses its slash and gains /handoff.
  EXPECT_EQ(*build_handoff_url("https://app.example/base/", "c", "/x"),
            "https://app.example/base/handoff?code=c&next=%2Fx&display=embed");
  // Text outside ASCII is escaped byte by byte from its UTF-8 form, here three bytes for one
  // character.
  EXPECT_EQ(*build_handoff_url("https://app.example", "한", "/"),
            "https://app.example/handoff?code=%ED%95%9C&next=%2F&display=embed");
}

TEST(EmbedHandoffUrl, UnreadableBaseIsReported) {
  for (const char* base : {"", "not a url", "app.example", "https://exa mple.com"}) {
    const std::string message = message_of(build_handoff_url(base, "c", "/"));
    EXPECT_TRUE(message.starts_with("web_app_url 파싱 실패: ")) << base << ": " << message;
    // The parser's own reason must follow the prefix, so a message that ends at the prefix fails.
    EXPECT_GT(message.size(), std::string("web_app_url 파싱 실패: ").size()) << base;
  }
}

TEST(EmbedInternalUrl, OriginsByTheUrlStandard) {
  const Url https = *Url::parse("https://app.example");
  const Url http_port = *Url::parse("http://127.0.0.1:8080/base/");
  struct Case {
    const Url* base;
    std::string url;
    bool internal;
  };
  // Scheme, host and port must all match after normalising. Port 443 equals no port for https,
  // host case is ignored, and user info plays no part. For http, 443 is a different port. Of the
  // about: addresses only the exact about:blank is internal.
  const Case cases[] = {
      {&https, "https://app.example/content/new?x=1#y", true},
      {&https, "https://app.example:443/profile", true},
      {&https, "https://APP.Example/", true},
      {&https, "https://user:pw@app.example/", true},
      {&https, "https://app.example:8443/", false},
      {&https, "http://app.example/", false},
      {&https, "http://app.example:443/", false},
      {&https, "https://app.example.evil/", false},
      {&https, "https://evil.example/?app.example", false},
      {&https, "wss://app.example/", false},
      {&https, "mailto:help@app.example", false},
      {&https, "file:///etc/passwd", false},
      {&https, "qv-app://localhost/index.html", false},
      {&https, "about:blank", true},
      {&https, "about:blank#x", false},
      {&https, "about:srcdoc", false},
      {&https, "", false},
      {&http_port, "http://127.0.0.1:8080/other", true},
      {&http_port, "http://127.0.0.1/", false},
      {&http_port, "http://127.0.0.1:80/", false},
      {&http_port, "http://localhost:8080/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_embed_internal_url(c.url, *c.base), c.internal) << c.url;

  const Url http_default = *Url::parse("http://app.example");
  // The same rule holds for http, whose default port is 80.
  EXPECT_TRUE(is_embed_internal_url("http://app.example:80/x", http_default));
  // A base without an http(s) origin matches nothing, not even itself.
  const Url opaque = *Url::parse("qv-app://localhost");
  EXPECT_FALSE(is_embed_internal_url("qv-app://localhost/", opaque));
  EXPECT_FALSE(is_embed_internal_url("https://localhost/", opaque));
}

TEST(EmbedRectReader, BothFormsAndEachMalformedShape) {
  struct Good {
    Json value;
    EmbedRect rect;
  };
  // Object keys may come in any order and unknown ones are ignored. An array is read as x, y,
  // width, height. Negative positions and zero sizes are accepted as they are.
  const Good good[] = {
      {Json{{"x", 1}, {"y", 2.5}, {"width", 300}, {"height", 400}}, {1, 2.5, 300, 400}},
      {Json{{"height", 4}, {"width", 3}, {"y", -2}, {"x", 1}, {"extra", "ignored"}}, {1, -2, 3, 4}},
      {Json::array({10, 20, 30.5, 40}), {10, 20, 30.5, 40}},
      {Json::array({0, 0, 0, 0}), {0, 0, 0, 0}},
  };
  for (const auto& c : good) {
    auto rect = read_embed_rect(c.value);
    ASSERT_TRUE(rect.ok()) << c.value.dump() << ": " << rect.error();
    // Exact comparison of doubles is right here, because the values are passed through without
    // arithmetic.
    EXPECT_EQ(rect->x, c.rect.x);
    EXPECT_EQ(rect->y, c.rect.y);
    EXPECT_EQ(rect->width, c.rect.width);
    EXPECT_EQ(rect->height, c.rect.height);
  }
  struct Bad {
    Json value;
    std::string error;
  };
  // Missing fields are reported in the order x, y, width, height, so an empty object names x.
  // Numbers in strings are not converted, and an array must have exactly four entries.
  const Bad bad[] = {
      {Json::object(), "missing field `x`"},
      {Json{{"y", 1}, {"width", 1}, {"height", 1}}, "missing field `x`"},
      {Json{{"x", 1}, {"y", 1}}, "missing field `width`"},
      {Json{{"x", 1}, {"y", 1}, {"width", 1}}, "missing field `height`"},
      {Json{{"x", "1"}, {"y", 1}, {"width", 1}, {"height", 1}}, "invalid type: string \"1\", expected f64"},
      {Json{{"x", 1}, {"y", nullptr}, {"width", 1}, {"height", 1}}, "invalid type: null, expected f64"},
      {Json::array({1, 2, 3}), "invalid length 3, expected struct EmbedRect with 4 elements"},
      {Json::array({1, 2, 3, 4, 5}), "invalid length 5, expected struct EmbedRect with 4 elements"},
      {Json::array({1, 2, true, 4}), "invalid type: boolean `true`, expected f64"},
      {Json("0,0,1,1"), "invalid type: string \"0,0,1,1\", expected struct EmbedRect"},
      {Json(nullptr), "invalid type: null, expected struct EmbedRect"},
      {Json(5), "invalid type: integer `5`, expected struct EmbedRect"},
  };
  for (const auto& c : bad) {
    auto rect = read_embed_rect(c.value);
    ASSERT_FALSE(rect.ok()) << c.value.dump();
    EXPECT_EQ(rect.error(), c.error) << c.value.dump();
  }
}

TEST(WebHandoffResponseReader, ObjectOrOneStringArray) {
  // The code may come as a named field, with other fields ignored, or as the single entry of an
  // array.
  EXPECT_EQ(read_web_handoff_response(Json{{"handoffCode", "abc"}, {"other", 1}})->handoff_code, "abc");
  EXPECT_EQ(read_web_handoff_response(Json::array({"abc"}))->handoff_code, "abc");
  // A null or a number is refused as a code, not turned into text.
  const std::pair<Json, std::string> bad[] = {
      {Json::object(), "missing field `handoffCode`"},
      {Json{{"handoffCode", 5}}, "invalid type: integer `5`, expected a string"},
      {Json{{"handoffCode", nullptr}}, "invalid type: null, expected a string"},
      {Json::array({"a", "b"}), "invalid length 2, expected struct WebHandoffResponse with 1 element"},
      {Json::array(), "invalid length 0, expected struct WebHandoffResponse with 1 element"},
      {Json(nullptr), "invalid type: null, expected struct WebHandoffResponse"},
  };
  for (const auto& [value, error] : bad) {
    auto read = read_web_handoff_response(value);
    ASSERT_FALSE(read.ok()) << value.dump();
    EXPECT_EQ(read.error(), error) << value.dump();
  }
}

// ---- Commands ----

class EmbedCommands : public FakeServerSuite {
 protected:
  // The harness is built on the fake server's address, so the commands' requests end up in the
  // list that the tests inspect.
  AuthHarness harness{AuthHarness::config_for(server().url())};
  const Json rect = Json{{"x", 240}, {"y", 0}, {"width", 1040}, {"height", 832}};

  // The web app's address has a path of its own, so the tests also show that the handoff URL keeps
  // it.
  std::string web_app() const { return server().url() + "/web-app"; }
  std::vector<testing::RecordedRequest> authorize_requests() {
    std::vector<testing::RecordedRequest> found;
    // Filtering by path keeps requests that other commands may send out of the counts.
    for (auto& request : server().requests()) {
      if (request.path == "/auth/web/authorize") found.push_back(request);
    }
    return found;
  }
  // Signs in and creates the child web view at `path`.
  void create_child(const std::string& code = "code-1") {
    // Creating the child needs a session, because the handoff code is requested with its bearer
    // token.
    harness.sign_in_as("token-1");
    server().script("POST", "/auth/web/authorize", 200, Json{{"handoffCode", code}}.dump());
    auto answer = harness.call("content_embed_show", Json{{"path", "/archive"}, {"rect", rect}});
    ASSERT_TRUE(answer.resolved) << answer.json;
    // Taking the calls empties the record, so later checks see only what the test itself causes.
    harness.platform.take_child_calls();
  }
  // Sends auth_sign_out without waiting: the test runs the main thread itself.
  std::shared_ptr<testing::RecordingResponder> start_sign_out() {
    // The shared responder lets the test look for the answer later, while the command may still be
    // working.
    auto responder = std::make_shared<testing::RecordingResponder>();
    dispatch_page_call(harness.app(), InvokeCall{"auth_sign_out", Json::object(), responder});
    return responder;
  }
};

TEST_F(EmbedCommands, FirstShowAsksForOneCodeWithTheBearerAndLoadsTheHandoff) {
  harness.sign_in_as("token-1");
  server().script("POST", "/auth/web/authorize", 200, R"({"handoffCode":"one-time"})");
  // With no child yet, a null path means the default page, /content/new, as the next parameter
  // below shows.
  auto answer = harness.call("content_embed_show", Json{{"path", nullptr}, {"rect", rect}});
  ASSERT_TRUE(answer.resolved) << answer.json;
  EXPECT_EQ(answer.json, "null");

  auto requests = authorize_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer token-1");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].body, "{}");

  const std::string handoff = web_app() + "/handoff?code=one-time&next=%2Fcontent%2Fnew&display=embed";
  // Creation is a single call that takes the rectangle with it. No separate position, size or show
  // call follows.
  EXPECT_EQ(harness.platform.take_child_calls(), std::vector<std::string>{"add main " + handoff});
  const auto& child = harness.platform.children.at("web-content");
  EXPECT_EQ(child.url, handoff);
  EXPECT_EQ(child.rect.x, 240);
  EXPECT_EQ(child.rect.width, 1040);
  EXPECT_EQ(child.rect.height, 832);
}

TEST_F(EmbedCommands, MissingPathKeyCountsAsNull) {
  harness.sign_in_as("token-1");
  server().script("POST", "/auth/web/authorize", 200, R"(["c"])");
  // Leaving the key out gives the same default page as an explicit null.
  auto answer = harness.call("content_embed_show", Json{{"rect", Json::array({0, 0, 10, 10})}});
  ASSERT_TRUE(answer.resolved) << answer.json;
  EXPECT_NE(harness.platform.children.at("web-content").url.find("next=%2Fcontent%2Fnew"), std::string::npos);
}

TEST_F(EmbedCommands, SignedOutWithoutAChildSendsNothing) {
  auto answer = harness.call("content_embed_show", Json{{"path", "/archive"}, {"rect", rect}});
  ASSERT_FALSE(answer.resolved);
  EXPECT_EQ(rejection_error(answer).code, "NOT_AUTHENTICATED");
  // Without a token the command ends before any request, so the backend never sees a call without
  // a bearer.
  EXPECT_TRUE(server().requests().empty());
  EXPECT_TRUE(harness.platform.take_child_calls().empty());
}

TEST_F(EmbedCommands, RefusedAuthorizeReplies) {
  struct Case {
    int status;
    std::string body;
    std::string action;
    std::string code;
    std::string message_start;
  };
  // The second row shows that a server message is passed on as it is. The next two are successful
  // replies without a usable code, reported as parse errors. Only the dropped connection counts as
  // a network failure.
  const Case cases[] = {
      {401, "", "", "NOT_AUTHENTICATED", "세션이 없습니다"},
      {500, R"({"message":"handoff disabled"})", "", "AUTH_FAILED", "handoff disabled"},
      {200, R"({"code":"x"})", "", "AUTH_FAILED", "핸드오프 코드 파싱 실패: missing field `handoffCode`"},
      {200, R"({"handoffCode":7})", "", "AUTH_FAILED", "핸드오프 코드 파싱 실패: invalid type: integer `7`"},
      {200, "", "close", "NETWORK_FAILED", "error sending request for url ("},
  };
  harness.sign_in_as("token-1");
  for (const auto& c : cases) {
    // Requests and scripted replies are cleared before each row, so one row's reply cannot answer
    // the next.
    server().reset();
    server().script("POST", "/auth/web/authorize", c.status, c.body, c.action);
    auto answer = harness.call("content_embed_show", Json{{"path", "/"}, {"rect", rect}});
    ASSERT_FALSE(answer.resolved) << c.body;
    const AppError error = rejection_error(answer);
    EXPECT_EQ(error.stage, "auth");
    EXPECT_EQ(error.code, c.code) << c.body;
    EXPECT_TRUE(error.message.starts_with(c.message_start)) << error.message;
    // Only a network failure is marked retryable; the same request may succeed later.
    EXPECT_EQ(error.retryable, c.code == "NETWORK_FAILED");
    // No child may exist after a refusal. It would also send the next row down the path for an
    // existing child, which asks for no code.
    EXPECT_TRUE(harness.platform.children.empty());
  }
}

TEST_F(EmbedCommands, RefusedPathNeverReachesTheBackend) {
  harness.sign_in_as("token-1");
  for (const char* path : {"", "content", "//evil.example", "/\\evil.example"}) {
    auto answer = harness.call("content_embed_show", Json{{"path", path}, {"rect", rect}});
    ASSERT_FALSE(answer.resolved);
    EXPECT_EQ(rejection_error(answer), app_error_auth_failed(std::string("유효하지 않은 내부 경로: ") + path));
  }
  // The path is checked before a code is requested, so no one-time code is spent on a show that
  // must fail.
  EXPECT_TRUE(server().requests().empty());
}

TEST_F(EmbedCommands, UnreadableWebAppUrl) {
  AuthConfig config = AuthHarness::config_for(server().url());
  config.web_app_url = "not a url";
  AuthHarness broken(config);
  broken.sign_in_as("t");
  // The authorize reply is a good one, so the base address is the only thing that can fail.
  server().script("POST", "/auth/web/authorize", 200, R"({"handoffCode":"c"})");
  auto answer = broken.call("content_embed_show", Json{{"path", "/"}, {"rect", rect}});
  ASSERT_FALSE(answer.resolved);
  EXPECT_TRUE(rejection_error(answer).message.starts_with("web_app_url 파싱 실패: ")) << answer.json;
  EXPECT_TRUE(broken.platform.children.empty());
}

TEST_F(EmbedCommands, ExistingChildMovesInPlaceWithoutTokenOrNetwork) {
  create_child();
  // Signing in with an empty token and then removing it leaves the session without any access
  // token. If the show looked for one, it would be rejected as not authenticated.
  harness.sign_in_as("");  // no token check on this road
  {
    std::unique_lock lock(harness.auth->session_mutex);
    harness.auth->access_token.reset();
  }
  // Forgets the authorize request made by create_child, so the empty list checked at the end
  // covers only the two moves.
  server().reset();
  auto answer = harness.call("content_embed_show", Json{{"path", "/profile"}, {"rect", Json::array({1, 2, 3, 4})}});
  ASSERT_TRUE(answer.resolved) << answer.json;
  // The child is placed, sized and sent to its page before it is shown, so it does not appear at
  // the old spot first.
  EXPECT_EQ(harness.platform.take_child_calls(),
            (std::vector<std::string>{"position 1 2", "size 3 4", "script " + *build_embed_navigate_script("/profile"),
                                      "show"}));
  // On an existing child a null path means to stay on the current page, not to load the default
  // one. Hence there is no script call.
  answer = harness.call("content_embed_show", Json{{"path", nullptr}, {"rect", rect}});
  ASSERT_TRUE(answer.resolved) << answer.json;
  EXPECT_EQ(harness.platform.take_child_calls(), (std::vector<std::string>{"position 240 0", "size 1040 832", "show"}));
  EXPECT_TRUE(server().requests().empty());
}

TEST_F(EmbedCommands, RefusedPathOnAnExistingChildChangesNothing) {
  create_child();
  auto answer = harness.call("content_embed_show", Json{{"path", "//x"}, {"rect", rect}});
  ASSERT_FALSE(answer.resolved);
  EXPECT_EQ(rejection_error(answer).message, "유효하지 않은 내부 경로: //x");
  // The path is checked before the first step, so not even the position changes.
  EXPECT_TRUE(harness.platform.take_child_calls().empty());
}

TEST_F(EmbedCommands, FailedStepEndsTheJob) {
  create_child();
  harness.platform.failing_step = "size";
  auto answer = harness.call("content_embed_show", Json{{"path", "/profile"}, {"rect", rect}});
  ASSERT_FALSE(answer.resolved);
  EXPECT_EQ(rejection_error(answer), app_error_auth_failed("임베드 webview 조작 실패: boom"));
  // The failing step is recorded as well, and nothing runs after it. The move before it is not
  // undone, so a failed show can leave the child in its new place at its old size.
  EXPECT_EQ(harness.platform.take_child_calls(), (std::vector<std::string>{"position 240 0", "size 1040 832"}));

  harness.platform.failing_step = "hide";
  answer = harness.call("content_embed_hide");
  EXPECT_EQ(rejection_error(answer), app_error_auth_failed("임베드 webview 조작 실패: boom"));
}

TEST_F(EmbedCommands, CreationFailures) {
  harness.sign_in_as("t");
  // This one reply serves both attempts below, since each gets past the request and fails on the
  // main thread.
  server().script("POST", "/auth/web/authorize", 200, R"({"handoffCode":"c"})");
  harness.platform.failing_step = "add";
  auto answer = harness.call("content_embed_show", Json{{"path", "/"}, {"rect", rect}});
  EXPECT_EQ(rejection_error(answer), app_error_auth_failed("임베드 webview 조작 실패: boom"));

  harness.platform.failing_step.clear();
  // The window is looked up only when the child is created, after the code has been fetched.
  harness.platform.window_present = false;
  answer = harness.call("content_embed_show", Json{{"path", "/"}, {"rect", rect}});
  EXPECT_EQ(rejection_error(answer), app_error_auth_failed("메인 창을 찾지 못했습니다"));
  // Each attempt asked for a fresh code.
  EXPECT_EQ(authorize_requests().size(), 2u);
}

TEST_F(EmbedCommands, BoundsAndHideWithoutAChildAnswerNull) {
  // No child is a normal state for these two commands. They do nothing and still answer null, so
  // the page can send them at any time.
  EXPECT_EQ(harness.call("content_embed_set_bounds", Json{{"rect", rect}}).json, "null");
  EXPECT_EQ(harness.call("content_embed_hide").json, "null");
  EXPECT_TRUE(harness.platform.take_child_calls().empty());
}

TEST_F(EmbedCommands, BoundsAndHideOnTheChild) {
  create_child();
  ASSERT_TRUE(harness.call("content_embed_set_bounds", Json{{"rect", Json::array({5, 6, 7, 8})}}).resolved);
  ASSERT_TRUE(harness.call("content_embed_hide").resolved);
  // Moving and hiding act on the child separately: new bounds do not show it, and hiding does not
  // close it.
  EXPECT_EQ(harness.platform.take_child_calls(), (std::vector<std::string>{"position 5 6", "size 7 8", "hide"}));
  EXPECT_FALSE(harness.platform.children.at("web-content").visible);
}

TEST_F(EmbedCommands, MalformedRectIsRejectedBeforeTheBody) {
  // Signing in first makes sure that a rejection comes from the arguments and not from a missing
  // session.
  harness.sign_in_as("t");
  struct Case {
    std::string command;
    Json args;
    std::string text;
  };
  const Case cases[] = {
      {"content_embed_set_bounds", Json{{"rect", Json{{"x", 1}, {"y", 2}}}},
       "invalid args `rect` for command `content_embed_set_bounds`: missing field `width`"},
      {"content_embed_set_bounds", Json::object(),
       "invalid args `rect` for command `content_embed_set_bounds`: command content_embed_set_bounds missing "
       "required key rect"},
      {"content_embed_show", Json{{"path", "/"}, {"rect", Json::array({1, 2, 3})}},
       "invalid args `rect` for command `content_embed_show`: invalid length 3, expected struct EmbedRect with 4 "
       "elements"},
      {"content_embed_show", Json{{"path", 5}, {"rect", Json::array({1, 2, 3, 4})}},
       "invalid args `path` for command `content_embed_show`: invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    auto answer = harness.call(c.command, c.args);
    ASSERT_FALSE(answer.resolved);
    // A bad argument is answered with a plain JSON string, unlike the AppError object that a
    // failing command body gives.
    EXPECT_EQ(answer.value(), Json(c.text));
  }
  EXPECT_TRUE(server().requests().empty());
  EXPECT_TRUE(harness.platform.take_child_calls().empty());
}

TEST_F(EmbedCommands, SignOutClosesTheChildAndTheNextShowAsksForANewCode) {
  create_child("code-1");
  ASSERT_TRUE(harness.call("auth_sign_out").resolved);
  // The child is closed before its stored data is cleared, so no live page can write to the
  // profile during the clearing.
  EXPECT_EQ(harness.platform.take_child_calls(), (std::vector<std::string>{"close", "clear"}));
  EXPECT_TRUE(harness.platform.children.empty());

  // Signed out: no child, no request.
  auto answer = harness.call("content_embed_show", Json{{"path", "/archive"}, {"rect", rect}});
  // With the child gone, show takes the creation path again, which needs a token.
  EXPECT_EQ(rejection_error(answer).code, "NOT_AUTHENTICATED");

  harness.sign_in_as("token-2");
  server().script("POST", "/auth/web/authorize", 200, R"({"handoffCode":"code-2"})");
  answer = harness.call("content_embed_show", Json{{"path", "/archive"}, {"rect", rect}});
  ASSERT_TRUE(answer.resolved) << answer.json;
  auto requests = authorize_requests();
  ASSERT_EQ(requests.size(), 2u);
  // The new child must use the new session: a fresh request with the second token, and a URL with
  // the second code.
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer token-2");
  EXPECT_NE(harness.platform.children.at("web-content").url.find("code=code-2"), std::string::npos);
}

TEST_F(EmbedCommands, CloseFailureIsOnlyLogged) {
  create_child();
  harness.platform.failing_step = "close";
  ::testing::internal::CaptureStderr();
  // Sign-out still succeeds when the child cannot be closed. The failure appears only in the log.
  EXPECT_TRUE(harness.call("auth_sign_out").resolved);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("content embed webview close failed on sign out: boom"),
            std::string::npos);
}

TEST_F(EmbedCommands, PresentShowWhoseJobRunsAfterTheCloseNeedsAHandoff) {
  create_child();
  EmbedShowParams stale;  // prepared while the child still existed: no create part
  stale.navigate_script = *build_embed_navigate_script("/x");
  // The test calls the main-thread functions directly, so it can put the close exactly between
  // preparing the show and running it.
  ASSERT_TRUE(embed_close_on_main(harness.app()).ok());
  // With no child and no create part, the job has nothing to build a web view from. It must report
  // an error, since going on would leave the page thinking the content is visible.
  EXPECT_EQ(message_of(embed_show_on_main(harness.app(), stale)), "임베드 최초 생성에 핸드오프 URL이 필요합니다");
}

TEST_F(EmbedCommands, TwoFirstShowsCreateOneChild) {
  // Both found no child and fetched a code; the second job finds the first one's child.
  const auto params_for = [&](const std::string& code) {
    // Builds what a show prepares when it found no child: a rectangle, the handoff URL and the web
    // app's base, but no navigation script.
    EmbedShowParams params;
    params.rect = {1, 2, 3, 4};
    params.create = EmbedCreate{*Url::parse(*build_handoff_url(web_app(), code, "/")), *Url::parse(web_app())};
    return params;
  };
  ASSERT_TRUE(embed_show_on_main(harness.app(), params_for("first")).ok());
  // The second job must look for the child again when it runs. Relying on what was true when it
  // was prepared would add a second web view.
  ASSERT_TRUE(embed_show_on_main(harness.app(), params_for("second")).ok());
  const auto calls = harness.platform.take_child_calls();
  // The four calls are one add from the first job, then position, size and show from the second.
  // The second code is never loaded.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_NE(calls[0].find("code=first"), std::string::npos);
  EXPECT_EQ((std::vector<std::string>(calls.begin() + 1, calls.end())),
            (std::vector<std::string>{"position 1 2", "size 3 4", "show"}));
  EXPECT_NE(harness.platform.children.at("web-content").url.find("code=first"), std::string::npos);
}

TEST_F(EmbedCommands, JobsRunInPostingOrder) {
  create_child();
  // Posted one after another from one worker: the main thread sees them in that order.
  std::thread worker([&] {
    for (int i = 0; i < 5; ++i) {
      EmbedRect r{static_cast<double>(i), 0, 1, 1};
      // The rectangle is captured by value because the job runs after the loop variable is gone.
      // The reference to the app stays valid, as the harness outlives the drain.
      harness.app().platform().post_to_main([&app = harness.app(), r] { (void)embed_set_bounds_on_main(app, r); });
    }
  });
  worker.join();
  // Nothing has run until now: the jobs wait in the queue, and this thread plays the main thread.
  harness.platform.drain_main();
  auto calls = harness.platform.take_child_calls();
  ASSERT_EQ(calls.size(), 10u);
  // Each job makes two calls, position and then size, so job i starts at index 2 * i. Job 3, for
  // example, has "position 3 0" at index 6.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(calls[2 * i], "position " + std::to_string(i) + " 0");
}

TEST_F(EmbedCommands, DroppedOrUnpostableJobs) {
  // The loop ends with the job still queued: the waiting worker hears of it.
  Result<void> answer;
  // The dispatch blocks until its job is answered, so it needs a thread of its own while this one
  // ends the loop.
  std::thread worker([&] { answer = dispatch_embed_job(harness.app(), [](App&) -> Result<void> { return {}; }); });
  while (harness.platform.queued_jobs() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  harness.platform.end_loop();
  // The join must come before the answer is read, because the worker writes to it.
  worker.join();
  EXPECT_EQ(message_of(answer), "임베드 작업 응답이 유실되었습니다");

  // A loop that is gone refuses the post itself.
  EXPECT_TRUE(message_of(dispatch_embed_job(harness.app(), [](App&) -> Result<void> { return {}; }))
                  .starts_with("메인 스레드 디스패치 실패: "));
  // Sign-out answers with the same dispatch errors.
  EXPECT_TRUE(rejection_error(harness.call("auth_sign_out")).message.starts_with("메인 스레드 디스패치 실패: "));
}

TEST_F(EmbedCommands, NavigationPolicy) {
  using Verdict = platform::ChildNavigationVerdict;
  create_child();
  // A reference into the map entry, valid only while this child exists. None of the steps below
  // may close it.
  auto& handler = harness.platform.children.at("web-content").handler;
  const std::string base = web_app();
  struct Case {
    std::string url;
    bool user_gesture;
    Verdict verdict;
    bool opens;
  };
  // For a blob address the origin inside it decides: the web app's own may fill a frame, while
  // another site's or null is refused. For other http(s) sites the gesture decides. Schemes such
  // as mailto, file and data are refused, even after a click where the table tries one.
  const Case cases[] = {
      {base + "/content/new", false, Verdict::allow, false},
      {base + "/content/new", true, Verdict::allow, false},
      {"about:blank", false, Verdict::allow, false},
      {"about:blank#x", false, Verdict::refuse, false},
      // What the page makes from its own content shows in its frames.
      {"about:srcdoc", false, Verdict::frame_only, false},
      {"blob:" + base + "/5d1c", false, Verdict::frame_only, false},
      {"blob:https://external.example/5d1c", false, Verdict::refuse, false},
      {"blob:null/5d1c", false, Verdict::refuse, false},
      // Another site: only the user's click sends it to the browser; a script's navigation
      // may fill a frame, never the page.
      {"https://external.example/docs?a=1", false, Verdict::frame_only, false},
      {"http://127.0.0.1:1/other-port", false, Verdict::frame_only, false},
      {"https://external.example/docs?a=1", true, Verdict::opened_outside, true},
      // Escapes that a strict reader refuses change nothing of either.
      {base + "/content/new?%zz", false, Verdict::allow, false},
      {"http://external.example/lone-%?%zz", true, Verdict::opened_outside, true},
      // An address that cannot be read is another site for the page, and no site to open.
      {"http://ex!ample.test/", false, Verdict::frame_only, false},
      {"http://ex!ample.test/", true, Verdict::refuse, false},
      {"https://external.example:99999/", true, Verdict::refuse, false},
      {"http://[zz]/", true, Verdict::refuse, false},
      {"mailto:help@example.com", true, Verdict::refuse, false},
      {"file:///etc/passwd", false, Verdict::refuse, false},
      {"data:text/html,x", false, Verdict::refuse, false},
      {"qv-app://localhost/index.html", true, Verdict::refuse, false},
  };
  for (const auto& c : cases) {
    // The list of opened addresses grows over the rows, so only a change in its length shows that
    // this row opened something.
    const auto opened_before = harness.platform.opened_urls.size();
    EXPECT_EQ(handler({c.url, c.user_gesture}), c.verdict) << c.url << " gesture " << c.user_gesture;
    const bool opened = harness.platform.opened_urls.size() > opened_before;
    EXPECT_EQ(opened, c.opens) << c.url;
    // The browser gets the address exactly as the page gave it, with odd escapes left unrepaired.
    if (opened) EXPECT_EQ(harness.platform.opened_urls.back(), c.url);
  }

  // A browser that cannot be opened changes nothing for the child.
  harness.platform.open_url_error = "Operation not supported";
  // The verdict stays the same when the browser fails to open, so the child does not load the
  // outside page instead.
  EXPECT_EQ(handler({"https://external.example/", true}), Verdict::opened_outside);
}

TEST_F(EmbedCommands, SignOutAnswersOnlyOnceTheChildsDataIsCleared) {
  create_child();
  // Makes the fake platform keep the clear's reply in pending_clear until the test calls it.
  harness.platform.hold_clear = true;
  auto answer = start_sign_out();
  // Closed and clearing, but not answered while WebKit still works.
  while (harness.platform.pending_clear == nullptr) harness.platform.drain_main();
  // Both steps have started by now, which shows that only the missing reply holds back the answer.
  EXPECT_EQ(harness.platform.take_child_calls(), (std::vector<std::string>{"close", "clear"}));
  // A short wait that is expected to run out. An answer within it would mean that sign-out did not
  // wait for the clearing.
  EXPECT_FALSE(answer->wait(0.2));
  // Passing no error reports the clear as done, and only then may the command answer.
  harness.platform.pending_clear(std::nullopt);
  ASSERT_TRUE(answer->wait());
  EXPECT_TRUE(answer->resolved());
}

TEST_F(EmbedCommands, SignOutWithoutAChildStillClearsTheProfile) {
  // The profile outlives the run: an earlier run's session may be in it.
  ASSERT_TRUE(harness.call("auth_sign_out").resolved);
  // There is nothing to close, so the clear is the only call.
  EXPECT_EQ(harness.platform.take_child_calls(), std::vector<std::string>{"clear"});
}

TEST_F(EmbedCommands, ClearFailureIsOnlyLoggedAndADroppedClearIsALostAnswer) {
  create_child();
  harness.platform.clear_error = "disk gone";
  ::testing::internal::CaptureStderr();
  // The user is signed out even if the data could not be removed, and the log line is the only
  // trace of the failure.
  EXPECT_TRUE(harness.call("auth_sign_out").resolved);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("content embed data clear failed on sign out: disk gone"),
            std::string::npos);

  // A platform that drops the reply without answering: the worker does not wait for ever.
  harness.platform.clear_error.reset();
  harness.platform.hold_clear = true;
  auto answer = start_sign_out();
  while (harness.platform.pending_clear == nullptr) harness.platform.drain_main();
  // Destroys the held callback without calling it. The worker must notice that, or the wait below
  // would run out.
  harness.platform.pending_clear = nullptr;
  ASSERT_TRUE(answer->wait());
  // A lost reply rejects the command, whereas a reported clear error only gets logged: with no
  // reply, it is unknown whether the data is gone.
  EXPECT_EQ(rejection_error(testing::CommandAnswer{answer->resolved(), answer->json()}).message,
            "임베드 작업 응답이 유실되었습니다");
}

}  // namespace
}  // namespace qv
