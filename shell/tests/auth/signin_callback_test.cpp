// The pieces of the browser sign-in that need no network: PKCE values, the page URL and
// which deep links count as a sign-in callback.
#include <gtest/gtest.h>

#include <set>

#include "auth/url_text.h"

#include "auth/browser_signin.h"

namespace qv {
namespace {

// Feeds fixed texts and fresh random values to the helpers and compares the exact results. A deep
// link passes two gates, which callback_of joins: Url::parse decides whether the text is a usable
// URL at all, then parse_signin_callback_url whether it is the sign-in callback. The accepted and
// refused lists together fix that boundary, and later tests check the first gate alone and the
// encoding of path segments.
bool is_base64url(const std::string& text) {
  return text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") == std::string::npos;
}

TEST(Pkce, ChallengeIsBase64UrlSha256OfTheVerifier) {
  // Expected value from `openssl dgst -sha256 -binary | base64`, made URL-safe, unpadded.
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r7wW1gFWFOEjXk"), "bwWFMyPfdG9qreDhH2lmftFx_dFeLDalzcT1gb_j68g");
  const std::string challenge = pkce_challenge(random_urlsafe_string(32));
  // A SHA-256 digest has 256 bits and each base64 character carries 6, so 43 characters are needed
  // once the padding is left off.
  EXPECT_EQ(challenge.size(), 43u);
  EXPECT_TRUE(is_base64url(challenge));
}

// The argument counts random bytes, not characters: 32 bytes give 43 characters and 16 bytes give
// 22. The set drops duplicates, so a size of 50 proves that all verifiers differ.
TEST(Pkce, RandomStringsHaveTheirLengthAndDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string verifier = random_urlsafe_string(32);
    const std::string state = random_urlsafe_string(16);
    EXPECT_EQ(verifier.size(), 43u);
    EXPECT_EQ(state.size(), 22u);
    EXPECT_TRUE(is_base64url(verifier) && is_base64url(state));
    seen.insert(verifier);
  }
  EXPECT_EQ(seen.size(), 50u);
}

// The base is not tidied, so its trailing slash and the slash of "/desktop-auth" both stay.
TEST(SigninPage, PlainConcatenation) {
  AuthConfig config{"", "", "", "https://login.example/", ""};
  EXPECT_EQ(signin_page_url(config, "S", "C"), "https://login.example//desktop-auth?state=S&code_challenge=C");
}

// Gives nullopt both for text that is no URL and for a URL that is not the callback, so callers
// cannot tell which step refused.
std::optional<SignInCallback> callback_of(const std::string& text) {
  auto url = Url::parse(text);
  if (!url) return std::nullopt;
  return parse_signin_callback_url(*url);
}

struct AcceptedCase {
  std::string url;
  std::string code;
  std::string state;
};

// Both parameters must be present but may be empty, and the last of a repeated name wins:
// "code=c&state=s&code" ends with an empty code. Values are form-decoded, so "a+b%2Fc%3D" becomes
// "a b/c=", while a broken escape such as "%zz" stays as written. The scheme ignores case, a "./"
// in the path is resolved, and outer whitespace is dropped.
TEST(SigninCallbackUrl, Accepted) {
  const AcceptedCase cases[] = {
      {"quorvantix://auth/callback?code=abc&state=xyz", "abc", "xyz"},
      {"QUORVANTIX://auth/callback?state=xyz&code=abc", "abc", "xyz"},
      {"quorvantix://auth/callback?code=first&code=second&state=s", "second", "s"},
      {"quorvantix://auth/callback?code=&state=", "", ""},
      {"quorvantix://auth/callback?code=a+b%2Fc%3D&state=%ED%95%9C", "a b/c=", "한"},
      {"quorvantix://auth/callback?code=c&state=s&extra=1#fragment", "c", "s"},
      {"quorvantix://auth/callback?code=c&state=s&code", "", "s"},
      {"quorvantix://auth/./callback?code=c&state=s", "c", "s"},
      {"  quorvantix://auth/callback?code=c&state=s\n", "c", "s"},
      {"quorvantix://auth/callback?code=%zz&state=s", "%zz", "s"},
  };
  for (const auto& c : cases) {
    auto callback = callback_of(c.url);
    // Must be an ASSERT: the lines below dereference the optional, which is undefined when it is
    // empty.
    ASSERT_TRUE(callback.has_value()) << c.url;
    EXPECT_EQ(callback->code, c.code) << c.url;
    EXPECT_EQ(callback->state, c.state) << c.url;
  }
}

TEST(SigninCallbackUrl, HugeValuesArriveWhole) {
  // 1 << 20 is 1,048,576 characters; the value must arrive without being cut.
  const std::string huge(1 << 20, 'x');
  auto callback = callback_of("quorvantix://auth/callback?code=" + huge + "&state=s");
  ASSERT_TRUE(callback.has_value());
  EXPECT_EQ(callback->code, huge);
}

// Host and path must match exactly, so "AUTH" and a trailing slash are refused, though the scheme
// may be in capitals. Parameter names are case-sensitive too, and parameters in the fragment do
// not count.
TEST(SigninCallbackUrl, Refused) {
  for (const char* url : {
           "quorvantix://auth/callback/?code=c&state=s",
           "quorvantix://auth/callbacks?code=c&state=s",
           "quorvantix://auth/callback/more?code=c&state=s",
           "quorvantix://AUTH/callback?code=c&state=s",
           "quorvantix://evil/callback?code=c&state=s",
           "quorvantix://auth.evil/callback?code=c&state=s",
           "quorvantix://user@evil/callback?code=c&state=s",
           "quorvantix:auth/callback?code=c&state=s",
           "quorvantix:///callback?code=c&state=s",
           "https://auth/callback?code=c&state=s",
           "quorvantix-x://auth/callback?code=c&state=s",
           "quorvantix://auth/callback?state=s",
           "quorvantix://auth/callback?code=c",
           "quorvantix://auth/callback",
           "quorvantix://auth/callback#code=c&state=s",
           "quorvantix://auth/callback?Code=c&State=s",
       }) {
    EXPECT_FALSE(callback_of(url).has_value()) << url;
  }
}

TEST(AbsoluteUrl, ValidityOfDeepLinkElements) {
  for (const char* url : {"quorvantix://auth/callback", "quorvantix://auth:8080/x", "file:///tmp/x",
                          "\tquorvantix://auth/call\nback "}) {
    EXPECT_TRUE(Url::parse(url).ok()) << url;
  }
  // Only URLs with an authority are deep links: a "mailto:" element spoils the list.
  for (const char* url : {"", "not a url", "/relative/path", "://no-scheme", "1abc://x", "https://", "http://exa mple/",
                          "https://host:99999/", "https://host:port/", "quorvantix://au<th/callback",
                          "quorvantix://[zz]/x", "mailto:someone@example.com"}) {
    EXPECT_FALSE(Url::parse(url).ok()) << url;
  }
}

// Text is encoded byte by byte, so one Korean syllable becomes three escapes, and a slash becomes
// %2F so that it cannot start a new segment. Dots are normally kept, but a segment that is exactly
// "." or ".." would mean the current or parent directory and is encoded; "..." has no such
// meaning.
TEST(PathSegment, EncodesAllButUnreserved) {
  EXPECT_EQ(percent_encode_path_segment("inv-123_abc.~XYZ"), "inv-123_abc.~XYZ");
  EXPECT_EQ(percent_encode_path_segment("a/b?c#d%e f"), "a%2Fb%3Fc%23d%25e%20f");
  EXPECT_EQ(percent_encode_path_segment("한"), "%ED%95%9C");
  EXPECT_EQ(percent_encode_path_segment(".."), "%2E%2E");
  EXPECT_EQ(percent_encode_path_segment("."), "%2E");
  EXPECT_EQ(percent_encode_path_segment("..."), "...");
}

}  // namespace
}  // namespace qv
