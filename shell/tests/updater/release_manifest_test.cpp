/*
 * Feeds JSON text to parse_release_manifest and checks the manifest or the error sentence that
 * comes back, with no server or file involved. Refusals come at two points: the parse rejects
 * wrong top-level fields, while a platform's entry is judged when platform() asks for it. The
 * sentences are compared whole, so rewording one in the parser means changing it here.
 */
#include "updater/release_manifest.h"

#include <gtest/gtest.h>

namespace qv::updater {
namespace {

TEST(ReleaseManifest, ReadsTheFullForm) {
  // The windows entry shows that `raw` keeps the document's other platforms too, while platform()
  // picks out the linux one.
  const auto manifest = parse_release_manifest(R"({
    "version": "0.2.0", "notes": "Fixes", "pub_date": "2026-12-01T00:00:00Z",
    "platforms": {"linux-x86_64": {"url": "https://host/q.tar.gz", "signature": "c2ln"},
                  "windows-x86_64": {"url": "https://host/q.msi", "signature": "x"}}})");
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(manifest->version_text, "0.2.0");
  EXPECT_EQ(manifest->notes, "Fixes");
  EXPECT_EQ(manifest->pub_date, "2026-12-01T00:00:00Z");
  EXPECT_EQ(manifest->raw["platforms"]["windows-x86_64"]["url"], "https://host/q.msi");
  const auto release = manifest->platform(kPlatformTarget);
  ASSERT_TRUE(release) << release.error();
  EXPECT_EQ(release->url, "https://host/q.tar.gz");
  EXPECT_EQ(release->signature, "c2ln");
}

TEST(ReleaseManifest, OptionalFieldsMayBeMissingOrNull) {
  // `notes` is null and `pub_date` is absent, and both must read as unset. An empty `platforms`
  // object still parses.
  const auto manifest = parse_release_manifest(R"({"version": "1.0.0", "notes": null, "platforms": {}})");
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_FALSE(manifest->notes);
  EXPECT_FALSE(manifest->pub_date);
}

TEST(ReleaseManifest, RefusesMalformedManifests) {
  struct Case {
    const char* text;
    const char* error;
  };
  // A wrong type is reported like a missing field for `version` and `platforms`, but `notes` and
  // `pub_date` have a message of their own, because leaving them out is allowed. "2.0" is a string
  // and so gets as far as the version check, where it lacks its third number.
  const Case cases[] = {
      {"not json", "the update manifest is not valid JSON"},
      {"[1]", "the update manifest is not a JSON object"},
      {R"({"platforms": {}})", "the update manifest has no `version` string"},
      {R"({"version": 2, "platforms": {}})", "the update manifest has no `version` string"},
      {R"({"version": "2.0", "platforms": {}})", "the update manifest's version `2.0` is not a semantic version"},
      {R"({"version": "2.0.0"})", "the update manifest has no `platforms` object"},
      {R"({"version": "2.0.0", "platforms": []})", "the update manifest has no `platforms` object"},
      {R"({"version": "2.0.0", "notes": 5, "platforms": {}})", "the update manifest's `notes` is not a string"},
      {R"({"version": "2.0.0", "pub_date": {}, "platforms": {}})", "the update manifest's `pub_date` is not a string"},
  };
  for (const auto& c : cases) {
    const auto manifest = parse_release_manifest(c.text);
    ASSERT_FALSE(manifest) << c.text;
    EXPECT_EQ(manifest.error(), c.error) << c.text;
  }
}

TEST(ReleaseManifest, RefusesDeepNestingBeforeParsing) {
  // With the outer object this nests 1,000,001 levels against a limit of 512. The required fields
  // are valid, so depth is the one reason to refuse.
  const std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
  const auto manifest = parse_release_manifest(R"({"version": "2.0.0", "platforms": {}, "notes": null, "x": )" + deep + "}");
  ASSERT_FALSE(manifest);
  EXPECT_EQ(manifest.error(), "the update manifest nests deeper than 512 levels");
}

TEST(ReleaseManifest, PlatformEntryMustBeComplete) {
  // A manifest for other platforms is still a good manifest; the error appears at the lookup.
  const auto missing = parse_release_manifest(R"({"version": "2.0.0", "platforms": {"darwin-aarch64": {}}})");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->platform(kPlatformTarget).error(),
            "the platform `linux-x86_64` was not found in the update manifest");
  for (const char* entry : {R"({"url": "https://h/p"})", R"({"signature": "s"})", R"({"url": 1, "signature": "s"})",
                            R"("https://h/p")"}) {
    const auto manifest =
        parse_release_manifest(std::string(R"({"version": "2.0.0", "platforms": {"linux-x86_64": )") + entry + "}}");
    ASSERT_TRUE(manifest) << entry;
    EXPECT_EQ(manifest->platform(kPlatformTarget).error(),
              "the update manifest's `linux-x86_64` entry needs a `url` and a `signature` string")
        << entry;
  }
}

}  // namespace
}  // namespace qv::updater
