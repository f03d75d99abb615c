// The table against the folder it was packed from: every file is a key and comes back
// byte for byte; nothing else is a key.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "lib/assets.h"

namespace fs = std::filesystem;

namespace {

// Compares the embedded table with the folder on disk that QV_ASSET_FOLDER names. files_by_key
// derives the expected keys, and the first test looks each one up and compares the decoded bytes
// with what read_bytes returns. The later tests start from the table's own records or from
// hand-written near misses and check that lookup goes by exact text. Without the folder the first
// test is skipped, while the loops over the table still run.
const fs::path kFolder = QV_ASSET_FOLDER;

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Key ("/assets/x.js") → file on disk.
std::map<std::string, fs::path> files_by_key() {
  std::map<std::string, fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(kFolder)) {
    // Directories are passed over, so they never become expected keys. generic_string gives
    // forward slashes on any platform, as the keys need.
    if (entry.is_regular_file()) files["/" + entry.path().lexically_relative(kFolder).generic_string()] = entry.path();
  }
  return files;
}

TEST(EmbeddedAssetTable, EveryFileIsAKeyAndDecompressesToItsBytes) {
  if (!fs::is_directory(kFolder)) GTEST_SKIP() << kFolder << " does not exist";
  const auto files = files_by_key();
  ASSERT_FALSE(files.empty());
  // Keys are distinct and each must be found below, so equal counts leave no room for a record
  // without a file.
  EXPECT_EQ(qv::embedded_assets().size(), files.size());
  for (const auto& [key, path] : files) {
    const qv::EmbeddedAsset* asset = qv::find_embedded_asset(key);
    ASSERT_NE(asset, nullptr) << key;
    EXPECT_EQ(asset->path, key);
    const std::string original = read_bytes(path);
    EXPECT_EQ(asset->size, original.size()) << key;
    auto decoded = qv::decompress_asset(*asset);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    // Compared inside EXPECT_TRUE so that a failure prints the key and not two whole files.
    EXPECT_TRUE(*decoded == original) << key << " decodes to different bytes";
  }
}

TEST(EmbeddedAssetTable, EveryRecordIsFoundAtItsOwnKey) {
  for (const qv::EmbeddedAsset& asset : qv::embedded_assets()) {
    // Compares addresses, not contents: if two records had the same key, one of them would fail
    // here.
    EXPECT_EQ(qv::find_embedded_asset(asset.path), &asset) << asset.path;
  }
}

TEST(EmbeddedAssetTable, NearMissesOfTheIndexAreNotKeys) {
  // Proves that the real key hits, so the misses below are due to their spelling and not to an
  // absent index.
  if (fs::is_regular_file(kFolder / "index.html")) {
    ASSERT_NE(qv::find_embedded_asset("/index.html"), nullptr);
  }
  using namespace std::string_view_literals;
  // The sv suffix keeps the full length: "/index.html\0"sv has 12 bytes, while a plain C string
  // would end after 11 and match the real key.
  const std::string_view misses[] = {
      ""sv,          "/"sv,          "index.html"sv,      "/INDEX.HTML"sv,       "/Index.html"sv,
      "/index.html/"sv, "/../index.html"sv, "/./index.html"sv, "//index.html"sv, "/index.htm"sv,
      "/index.html "sv, "/index.html\0"sv, "/index.html?v=1"sv, "\\index.html"sv,  "/assets"sv,
      "/assets/"sv,  "/cmaps/"sv,
  };
  for (const std::string_view path : misses) {
    EXPECT_EQ(qv::find_embedded_asset(path), nullptr) << "'" << path << "' (" << path.size() << " bytes)";
  }
}

// The same spellings of every real key: only the exact text hits.
TEST(EmbeddedAssetTable, VariantsOfEveryKeyMiss) {
  for (const qv::EmbeddedAsset& asset : qv::embedded_assets()) {
    const std::string key(asset.path);
    std::string upper = key;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // For "/a.js" these are "a.js", "/a.js/", "/../a.js", "/./a.js", "//a.js", "/a.j" and the key
    // plus a NUL byte. The NUL is built as a one-character string because appending the literal
    // "\0" would add nothing.
    const std::string variants[] = {key.substr(1), key + "/", "/.." + key, "/." + key, "/" + key,
                                    key.substr(0, key.size() - 1), key + std::string(1, '\0')};
    for (const std::string& variant : variants) {
      EXPECT_EQ(qv::find_embedded_asset(variant), nullptr) << variant;
    }
    // A key without lowercase letters is its own upper-case form and is rightly found, so it is
    // left out.
    if (upper != key) {
      EXPECT_EQ(qv::find_embedded_asset(upper), nullptr) << upper;
    }
  }
}

}  // namespace
