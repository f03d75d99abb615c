// Where the child web views' guard and policy take a request to go: read as WebKit sends it,
// and an address that cannot be read never passes for home nor for a harmless one.
#include "platform/linux/web_origin.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace qv::platform::gtk {

void PrintTo(AddressKind kind, std::ostream* out) {
  *out << (kind == AddressKind::home ? "home" : kind == AddressKind::foreign ? "foreign" : "non_web");
}

namespace {

constexpr const char* kHome = "http://127.0.0.1:8000";

TEST(SentAddress, OriginIsReadAsWebKitReadsIt) {
  struct Case {
    const char* address;
    std::optional<std::string> origin;
  };
  const Case cases[] = {
      {"http://other-site.test/p?%zz", "http://other-site.test:80"},
      {"http://other-site.test/lone-%", "http://other-site.test:80"},
      {"http://other-site.test/p#%zz", "http://other-site.test:80"},
      {"HTTP://user:pw@Other-Site.TEST/x", "http://other-site.test:80"},
      {"https://other-site.test/", "https://other-site.test:443"},
      {"https://other-site.test:8443/", "https://other-site.test:8443"},
      {"http://[::1]:81/", "http://::1:81"},
      // The first "@" belongs to the user info: the request goes to the host after the last.
      {"http://127.0.0.1:8000@other-site.test/", "http://other-site.test:80"},
      {"http://u@127.0.0.1:8000@other-site.test/", "http://other-site.test:80"},
      {"http://other-site.test:99999/", std::nullopt},
      {"http://[zz]/", std::nullopt},
      {"http:///path", std::nullopt},
      {"http:other-site.test/path", std::nullopt},
      {"blob:http://127.0.0.1:8000/5d1c", std::nullopt},
      {"data:text/html,%zz", std::nullopt},
      {"garbage", std::nullopt},
      {"", std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(web_origin(c.address), c.origin) << (c.address ? c.address : "(null)");
  }
}

TEST(SentAddress, KindFailsClosed) {
  struct Case {
    const char* address;
    AddressKind kind;
  };
  const Case cases[] = {
      // Home, escapes a strict reader refuses included: WebKit sends them home.
      {"http://127.0.0.1:8000/p?%zz", AddressKind::home},
      {"http://127.0.0.1:8000/lone-%", AddressKind::home},
      {"http://127.0.0.1:8000/p#%zz", AddressKind::home},
      {"HTTP://user:pw@127.0.0.1:8000/", AddressKind::home},
      {"http://127.0.0.1:8000/__hostile/redirect?to=http%3A%2F%2Fother-site.test%2F", AddressKind::home},
      {" http://127.0.0.1:8000/ ", AddressKind::home},  // the network layer reads past the blanks
      // Another site, however its address is written.
      {"http://other-site.test/p?%zz", AddressKind::foreign},
      {"http://other-site.test/lone-%", AddressKind::foreign},
      {"HTTP://user:pw@other-site.test/", AddressKind::foreign},
      {"http://127.0.0.1:8000@other-site.test/", AddressKind::foreign},
      {"http://127.0.0.1/", AddressKind::foreign},
      {"https://127.0.0.1:8000/", AddressKind::foreign},
      {"http://localhost:8000/", AddressKind::foreign},
      // Unreadable: foreign, never home and never harmless.
      {"http://127.0.0.1:99999/", AddressKind::foreign},
      {"http://[zz]/", AddressKind::foreign},
      {"http:127.0.0.1:8000/", AddressKind::foreign},
      {"1http://127.0.0.1:8000/", AddressKind::foreign},
      {"garbage", AddressKind::foreign},
      {"", AddressKind::foreign},
      {nullptr, AddressKind::foreign},
      // A scheme that is no web one: left to the navigation policy.
      {"blob:http://127.0.0.1:8000/5d1c", AddressKind::non_web},
      {"blob:http://other-site.test/5d1c", AddressKind::non_web},
      {"data:text/html,%zz", AddressKind::non_web},
      {"about:blank", AddressKind::non_web},
      {"about:srcdoc", AddressKind::non_web},
      {"qv-refused://refused/", AddressKind::non_web},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(address_kind(c.address, kHome), c.kind) << (c.address ? c.address : "(null)");
  }
  // Without a home, no address is home.
  EXPECT_EQ(address_kind("http://127.0.0.1:8000/", ""), AddressKind::foreign);
  EXPECT_EQ(address_kind("about:blank", ""), AddressKind::non_web);
}

}  // namespace
}  // namespace qv::platform::gtk
