// Cases the fixture folder was made for: content types, an empty file, binary bytes, odd
// names, and records whose bytes do not match.
#include <gtest/gtest.h>

#include <string>

#include "lib/assets.h"

namespace {

// Looks up records of the packed fixture folder by key and checks their content type, sizes and
// decoded bytes. find_embedded_asset answers with a pointer that is null for an unknown key, so
// the tests assert on it before they read the record. decompress_asset then gives either the bytes
// or an error with a message. The last test builds records by hand to reach decoding failures, and
// the tests share no state of their own.
TEST(FixtureAssetTable, ContentTypeFollowsTheExtension) {
  // The last extension decides: "index-Ab3_x-9z.js.map" is JSON although ".js" comes earlier in
  // the name. A name without an extension, such as LICENSE, falls back to
  // application/octet-stream, and so does ".txt".
  const struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-Ab3_x-9z.js", "text/javascript"},
      {"/assets/pdf.worker.min-Zz9_Yy8x.mjs", "text/javascript"},
      {"/assets/index-Q1w2E3r4.css", "text/css"},
      {"/assets/index-Ab3_x-9z.js.map", "application/json"},
      {"/assets/manifest.json", "application/json"},
      {"/assets/geist-mono-latin-wght-normal-AbCd1234.woff2", "font/woff2"},
      {"/assets/favicon-Pp0_Oo9i.png", "image/png"},
      {"/assets/logo.svg", "image/svg+xml"},
      {"/cmaps/Map-1.bcmap", "application/octet-stream"},
      {"/cmaps/LICENSE", "application/octet-stream"},
      {"/standard_fonts/FoxitDingbats.pfb", "application/octet-stream"},
      {"/standard_fonts/LiberationSans-Regular.ttf", "font/ttf"},
      {"/assets/empty.txt", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    const qv::EmbeddedAsset* asset = qv::find_embedded_asset(c.path);
    ASSERT_NE(asset, nullptr) << c.path;
    EXPECT_EQ(asset->content_type, c.type) << c.path;
  }
}

TEST(FixtureAssetTable, EmptyFileIsAKeyAndDecodesToNothing) {
  const qv::EmbeddedAsset* asset = qv::find_embedded_asset("/assets/empty.txt");
  ASSERT_NE(asset, nullptr);
  EXPECT_EQ(asset->size, 0u);
  EXPECT_FALSE(asset->compressed.empty());  // an empty brotli stream still has its header
  auto decoded = qv::decompress_asset(*asset);
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  EXPECT_EQ(*decoded, "");
}

TEST(FixtureAssetTable, BinaryFileKeepsEveryByte) {
  const qv::EmbeddedAsset* asset = qv::find_embedded_asset("/assets/favicon-Pp0_Oo9i.png");
  ASSERT_NE(asset, nullptr);
  auto decoded = qv::decompress_asset(*asset);
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  // Must stop the test on a mismatch, because the loop below indexes up to 511.
  ASSERT_EQ(decoded->size(), 512u);
  // The file counts 0 to 255 and back down, so one pass checks it from both ends: i = 0 covers
  // bytes 0 and 511, i = 255 covers bytes 255 and 256. The casts matter where char is signed: 0x80
  // and above would otherwise compare as negative numbers.
  for (std::size_t i = 0; i < 256; ++i) {
    EXPECT_EQ(static_cast<unsigned char>((*decoded)[i]), i);
    EXPECT_EQ(static_cast<unsigned char>((*decoded)[511 - i]), i);
  }
}

TEST(FixtureAssetTable, RepetitiveBundleIsStoredCompressed) {
  const qv::EmbeddedAsset* asset = qv::find_embedded_asset("/assets/index-Ab3_x-9z.js");
  ASSERT_NE(asset, nullptr);
  EXPECT_GT(asset->size, 2'000'000u);
  // Multiplying avoids the rounding of a division: for a size of 2,000,001 the stored stream may
  // take at most 20,000 bytes.
  EXPECT_LT(asset->compressed.size() * 100, asset->size);
}

TEST(FixtureAssetTable, NestedAndOddlyNamedFilesAreKeys) {
  EXPECT_NE(qv::find_embedded_asset("/assets/deeply/nested/folder/chunk-00000000.js"), nullptr);
  EXPECT_EQ(qv::find_embedded_asset("/assets/deeply/nested/folder"), nullptr);
  EXPECT_EQ(qv::find_embedded_asset("/deeply/nested/folder/chunk-00000000.js"), nullptr);
  const qv::EmbeddedAsset* odd = qv::find_embedded_asset("/with space/odd name (1)?.bin");
  ASSERT_NE(odd, nullptr);
  auto decoded = qv::decompress_asset(*odd);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(*decoded, "odd name");
}

// A record whose bytes or size do not agree fails with a message, never with short or
// overrun output.
TEST(FixtureAssetTable, MismatchedRecordsFailToDecode) {
  const qv::EmbeddedAsset* real = qv::find_embedded_asset("/index.html");
  ASSERT_NE(real, nullptr);
  const std::uint8_t garbage[] = {0xff, 0x00, 0x13, 0x37, 0x42};
  // The size cases sit one byte either side of the real length, so an off-by-one in the length
  // check shows up in one of them.
  const qv::EmbeddedAsset cases[] = {
      {"/garbage", "text/html", garbage, 64},
      {"/too-small", "text/html", real->compressed, real->size - 1},
      {"/too-large", "text/html", real->compressed, real->size + 1},
      {"/truncated", "text/html", real->compressed.first(real->compressed.size() / 2), real->size},
      {"/no-bytes", "text/html", {}, real->size},
  };
  for (const qv::EmbeddedAsset& asset : cases) {
    auto decoded = qv::decompress_asset(asset);
    ASSERT_FALSE(decoded.ok()) << asset.path;
    EXPECT_NE(decoded.error().message.find(std::string(asset.path)), std::string::npos) << decoded.error().message;
  }
}

}  // namespace
