// process_document: the sidecar relay, with the fake server standing in for the sidecar.
#include <gtest/gtest.h>

#include <thread>

#include "auth/auth_test_support.h"
#include "sidecar/sidecar_state.h"

namespace qv::testing {
namespace {

class ProcessDocument : public FakeServerSuite {
 protected:
  void SetUp() override {
    FakeServerSuite::SetUp();
    // The command finds the sidecar through the app's managed state, so this has to be registered
    // before the first call. Its receiver reads base_url, which already holds the server's URL, so
    // these calls have nothing to wait for.
    harness.app().manage(std::make_shared<SidecarState>(make_sidecar_client(), base_url.receiver()));
  }
  static FakeBackend& sidecar() { return server(); }

  CommandAnswer process(const std::string& path) { return harness.call("process_document", {{"pdfPath", path}}); }

  BaseUrlChannel base_url{std::optional<std::string>(server().url())};
  AuthHarness harness{AuthConfig{"", "", "https://api.example/", "", ""}};
};

// The parsed body is compared as a whole, so a relay member sent without a session would fail the
// test as surely as a damaged path. Spaces and Hangul must arrive unchanged.
TEST_F(ProcessDocument, SignedOutSendsThePathAlone) {
  sidecar().script("POST", "/process", 200, R"({"markdown":"# x"})");
  auto answer = process("/home/user/사건 기록/a b.pdf");
  ASSERT_TRUE(answer.resolved) << answer.json;
  auto requests = sidecar().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(Json::parse(requests[0].body), Json({{"pdf_path", "/home/user/사건 기록/a b.pdf"}}));
}

TEST_F(ProcessDocument, SignedInSendsTheRelayPairInsideTheBodyOnly) {
  harness.sign_in_as("relay-access");
  sidecar().script("POST", "/process", 200, "{}");
  ASSERT_TRUE(process("relative/../x.pdf").resolved);
  auto requests = sidecar().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/process");
  // The token belongs to the relay that the sidecar calls later. The sidecar gets it as data in
  // the body, and the request to the sidecar carries no credentials of its own.
  EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(Json::parse(requests[0].body), Json({{"pdf_path", "relative/../x.pdf"},
                                                 {"relay_base_url", "https://api.example/"},
                                                 {"relay_token", "relay-access"}}));
}

struct SidecarReply {
  const char* name;
  int status;
  std::string body;
  std::string action;
  bool resolved;
  std::string expected;  // the answer's JSON or the rejection's message
};

TEST_F(ProcessDocument, RepliesPassThroughOrFailAsSidecarHealth) {
  harness.sign_in_as("secret-relay-token");
  const std::string url = sidecar().url() + "/process";
  // A 200 is judged by whether its body parses, not by what it says: the object with an "error"
  // member resolves, its keys sorted at both levels. For a refused status the message gives the
  // code and reason phrase, and the 422's own detail is left out. Nesting of 512 levels is
  // accepted, while 1,000,000 must be turned down without exhausting the stack.
  const SidecarReply cases[] = {
      {"null", 200, "null", "", true, "null"},
      {"array", 200, "[3,\"a\"]", "", true, "[3,\"a\"]"},
      {"object", 200, R"({"z":{"y":1,"x":[]},"error":"domain failure"})", "", true,
       R"({"error":"domain failure","z":{"x":[],"y":1}})"},
      {"422", 422, R"({"detail":"bad pdf"})", "", false, "sidecar returned HTTP 422 Unprocessable Entity"},
      {"500", 500, "", "", false, "sidecar returned HTTP 500 Internal Server Error"},
      {"empty", 200, "", "", false, "error decoding response body for url (" + url + ")"},
      {"not json", 200, "<html>", "", false, "error decoding response body for url (" + url + ")"},
      {"nested 512 deep", 200, std::string(512, '[') + std::string(512, ']'), "", true,
       std::string(512, '[') + std::string(512, ']')},
      {"nested 1,000,000 deep", 200, std::string(1'000'000, '[') + std::string(1'000'000, ']'), "", false,
       "error decoding response body for url (" + url + ")"},
      {"cut short", 200, "{\"a\":", "truncate", false, "error decoding response body for url (" + url + ")"},
      {"dropped", 0, "", "close", false, "error sending request for url (" + url + ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sidecar().reset();
    sidecar().script("POST", "/process", c.status, c.body, c.action);
    auto answer = process("/a.pdf");
    ASSERT_EQ(answer.resolved, c.resolved) << answer.json;
    if (c.resolved) {
      EXPECT_EQ(answer.json, c.expected);
    } else {
      EXPECT_EQ(rejection_error(answer), (AppError{"sidecar_health", "SIDECAR_HEALTH_FAILED", c.expected, true}));
      // The session is signed in, so the token was in the request body; it must not come back in
      // the rejection that is handed to the caller.
      EXPECT_EQ(answer.json.find("secret-relay-token"), std::string::npos);
    }
  }
}

// The fixture's own channel already has a URL, so this test builds a second harness around an
// empty one. The delayed publisher lets the call start first and find no sidecar.
TEST_F(ProcessDocument, WaitsForTheSidecarToBePublished) {
  BaseUrlChannel later{std::nullopt};
  AuthHarness fresh(AuthConfig{});
  fresh.app().manage(std::make_shared<SidecarState>(make_sidecar_client(), later.receiver()));
  sidecar().script("POST", "/process", 200, "true");
  std::thread publisher([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    later.sender().send(sidecar().url());
  });
  auto answer = fresh.call("process_document", {{"pdfPath", "/a.pdf"}});
  // Joined before the first ASSERT, which returns from the test on failure: destroying a thread
  // that is still joinable would end the whole test program.
  publisher.join();
  ASSERT_TRUE(answer.resolved) << answer.json;
  EXPECT_EQ(answer.json, "true");
}

}  // namespace
}  // namespace qv::testing
