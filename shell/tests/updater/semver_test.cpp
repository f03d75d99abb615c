/*
 * Checks SemVer::parse and compare on plain text: which strings are versions, how their parts are
 * split, and which of two versions is higher. The updater's choice to offer a release rests on
 * this order.
 */
#include "updater/semver.h"

#include <gtest/gtest.h>

namespace qv::updater {
namespace {

TEST(SemVer, ParsesReleasesPreReleasesAndBuilds) {
  // The leading "v" is accepted but not printed back. The pre-release is split at its dots, while
  // the build stays one string.
  const auto v = SemVer::parse("v1.20.3-beta.2+build.7");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 20u);
  EXPECT_EQ(v->patch, 3u);
  EXPECT_EQ(v->pre_release, (std::vector<std::string>{"beta", "2"}));
  EXPECT_EQ(v->build, "build.7");
  EXPECT_EQ(v->to_string(), "1.20.3-beta.2+build.7");
}

TEST(SemVer, RefusesTextThatIsNotAVersion) {
  // Leading zeros are refused in numeric pre-release parts too ("1.2.3-01"), and the last number
  // is too large for 64 bits.
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.x", "1.2.3-", "1.2.3-a..b",
                           "1.2.3-01", "1.2.3+", " 1.2.3", "1.2.3 ", "1.2.-3", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(SemVer::parse(text)) << text;
  }
}

TEST(SemVer, OrdersByPrecedence) {
  // Each version is lower than the next one.
  const char* ascending[] = {"0.1.0",       "0.1.1-alpha",  "0.1.1-alpha.1", "0.1.1-alpha.beta", "0.1.1-beta",
                             "0.1.1-beta.2", "0.1.1-beta.11", "0.1.1-rc.1",   "0.1.1",            "0.1.2",
                             "0.2.0",       "0.10.0",       "1.0.0",         "10.0.0"};
  // Neighbours are compared in both directions. Numeric parts count as numbers, so beta.2 is below
  // beta.11 and 0.2.0 below 0.10.0.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    const auto lower = SemVer::parse(ascending[i]);
    const auto higher = SemVer::parse(ascending[i + 1]);
    ASSERT_TRUE(lower && higher) << ascending[i] << " / " << ascending[i + 1];
    EXPECT_LT(compare(*lower, *higher), 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(compare(*higher, *lower), 0) << ascending[i + 1] << " > " << ascending[i];
  }
}

TEST(SemVer, BuildMetadataDoesNotCount) {
  EXPECT_EQ(compare(*SemVer::parse("0.1.1+a"), *SemVer::parse("0.1.1+b")), 0);
  EXPECT_EQ(compare(*SemVer::parse("v0.1.1"), *SemVer::parse("0.1.1")), 0);
}

}  // namespace
}  // namespace qv::updater
