// The UI's real build output: the page, and every hashed file that the page, the
// stylesheets and the scripts name, are keys of the table.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lib/assets.h"

namespace fs = std::filesystem;

namespace {

const fs::path kFolder = QV_ASSET_FOLDER;

bool is_path_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.' || c == '/';
}

bool ends_with_hashed_name(std::string_view name) {
  static constexpr std::array kExtensions = {".js", ".mjs", ".css", ".woff2", ".png"};
  for (const std::string_view extension : kExtensions) {
    if (!name.ends_with(extension)) continue;
    // "name-" + 8 characters of the bundler's hash alphabet + extension
    const std::string_view stem = name.substr(0, name.size() - extension.size());
    return stem.size() > 9 && stem[stem.size() - 9] == '-' && name.find('/') == std::string_view::npos;
  }
  return false;
}

// The hashed files a text names: "/assets/NAME" anywhere, and "./NAME" from a file that
// lives in /assets/ itself (the bundler's relative imports).
std::set<std::string> hashed_references(std::string_view text, bool in_assets_folder) {
  std::set<std::string> keys;
  for (std::size_t at = 0; at < text.size();) {
    if (!is_path_char(text[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && is_path_char(text[end])) ++end;
    const std::string_view token = text.substr(at, end - at);
    at = end;
    const std::size_t assets = token.rfind("/assets/");
    if (assets != std::string_view::npos && ends_with_hashed_name(token.substr(assets + 8))) {
      keys.insert(std::string(token.substr(assets)));
    } else if (in_assets_folder && token.starts_with("./") && ends_with_hashed_name(token.substr(2))) {
      keys.insert("/assets/" + std::string(token.substr(2)));
    }
  }
  return keys;
}

std::string decoded_text(const qv::EmbeddedAsset& asset) {
  auto decoded = qv::decompress_asset(asset);
  EXPECT_TRUE(decoded.ok()) << asset.path;
  return decoded.ok() ? *decoded : std::string();
}

TEST(DistAssetTable, EmptyWhenThereIsNoBuildOutput) {
  if (fs::is_directory(kFolder)) GTEST_SKIP() << "the UI is built";
  EXPECT_TRUE(qv::embedded_assets().empty());
  EXPECT_EQ(qv::find_embedded_asset("/index.html"), nullptr);
}

TEST(DistAssetTable, PageAndEveryHashedReferenceAreKeys) {
  if (!fs::is_directory(kFolder)) GTEST_SKIP() << kFolder << " does not exist";
  const qv::EmbeddedAsset* page = qv::find_embedded_asset("/index.html");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->content_type, "text/html");

  const std::set<std::string> from_page = hashed_references(decoded_text(*page), false);
  // The page names its script, its stylesheet and its icon.
  for (const std::string_view extension : {".js", ".css", ".png"}) {
    bool named = false;
    for (const std::string& key : from_page) named = named || key.ends_with(extension);
    EXPECT_TRUE(named) << "index.html names no " << extension;
  }
  std::set<std::string> referenced = from_page;
  for (const qv::EmbeddedAsset& asset : qv::embedded_assets()) {
    if (asset.content_type != "text/javascript" && asset.content_type != "text/css") continue;
    const auto keys = hashed_references(decoded_text(asset), asset.path.starts_with("/assets/"));
    referenced.insert(keys.begin(), keys.end());
  }
  EXPECT_GT(referenced.size(), from_page.size());  // the fonts and the worker, at least
  for (const std::string& key : referenced) {
    EXPECT_NE(qv::find_embedded_asset(key), nullptr) << key << " is named but not embedded";
  }
}

// The words of a path between "/", "-", "_" and ".", in lower case.
std::vector<std::string> path_words(std::string_view path) {
  std::vector<std::string> words(1);
  for (const char c : path) {
    if (c == '/' || c == '-' || c == '_' || c == '.') {
      if (!words.back().empty()) words.emplace_back();
    } else {
      words.back() += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
  }
  if (words.back().empty()) words.pop_back();
  return words;
}

TEST(DistAssetTable, PathWordsSplitAtSeparators) {
  EXPECT_EQ(path_words("/assets/Review-Bench-entry-C-__qv6_.js"),
            (std::vector<std::string>{"assets", "review", "bench", "entry", "c", "qv6", "js"}));
  EXPECT_EQ(path_words("/assets/ReviewWorkbench-x.js"), (std::vector<std::string>{"assets", "reviewworkbench", "x", "js"}));
}

// The program carries what the page runs and nothing else: no source maps, and none of the
// benchmarks' pages or page-side helpers (by file name, and by the page globals they install).
TEST(DistAssetTable, HoldsNoSourceMapOrBenchmarkCode) {
  if (!fs::is_directory(kFolder)) GTEST_SKIP() << kFolder << " does not exist";
  for (const qv::EmbeddedAsset& asset : qv::embedded_assets()) {
    EXPECT_FALSE(asset.path.ends_with(".map")) << asset.path;
    for (const std::string& word : path_words(asset.path)) {
      EXPECT_TRUE(word != "bench" && word != "floor") << asset.path << " is a benchmark file";
    }
    if (asset.content_type != "text/javascript" && asset.content_type != "text/html") continue;
    const std::string text = decoded_text(asset);
    for (const std::string_view global : {"__qvEditorBench", "__qvPdfFloor"}) {
      EXPECT_EQ(text.find(global), std::string::npos) << asset.path << " holds " << global;
    }
  }
}

TEST(DistAssetTable, RendererDataIsServedAsBytes) {
  if (!fs::is_directory(kFolder / "cmaps")) GTEST_SKIP() << "no character maps in the build output";
  std::size_t maps = 0;
  for (const qv::EmbeddedAsset& asset : qv::embedded_assets()) {
    if (asset.path.starts_with("/cmaps/") || asset.path.starts_with("/standard_fonts/")) {
      const bool font = asset.path.ends_with(".ttf");
      EXPECT_EQ(asset.content_type, font ? "font/ttf" : "application/octet-stream") << asset.path;
      maps += asset.path.ends_with(".bcmap") ? 1 : 0;
    }
  }
  EXPECT_GT(maps, 0u);
}

}  // namespace
