#include "platform/save_location.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;
using qv::platform::save_dialog_start;

TEST(SaveDialogStart, StartsBesideAnAbsolutePathOrElseInTheFirstFallbackThatExists) {
  const qv::testing::TempDir root;
  const fs::path cases_folder = root / "사건";
  const fs::path documents = root / "Documents";
  const fs::path home = root / "home";
  fs::create_directories(cases_folder);
  fs::create_directories(documents);
  fs::create_directories(home);
  const std::vector<fs::path> fallbacks = {documents, home};

  struct Case {
    std::string default_path;
    fs::path folder;
    std::string name;
  } cases[] = {
      // Beside the source PDF.
      {(cases_folder / "판결문-비식별화.md").string(), cases_folder, "판결문-비식별화.md"},
      // A folder given whole: there, with no name.
      {cases_folder.string(), cases_folder, ""},
      // A bare name, or a relative path, would otherwise open in the working folder.
      {"판결문-비식별화.md", documents, "판결문-비식별화.md"},
      {"out/판결문-비식별화.md", documents, "판결문-비식별화.md"},
      // The source's folder was removed or renamed since it was opened.
      {(root / "gone" / "a-비식별화.md").string(), documents, "a-비식별화.md"},
      {"", documents, ""},
      {"..", documents, ""},
  };
  for (const Case& c : cases) {
    const auto start = save_dialog_start(c.default_path, fallbacks);
    EXPECT_EQ(start.folder, c.folder) << c.default_path;
    EXPECT_EQ(start.name, c.name) << c.default_path;
  }
}

TEST(SaveDialogStart, SkipsFallbacksThatAreMissingOrRelative) {
  const qv::testing::TempDir root;
  const fs::path home = root / "home";
  fs::create_directories(home);
  fs::create_directories(root / "rel");

  auto start = save_dialog_start("a.md", {root / "Documents", "rel", home});
  EXPECT_EQ(start.folder, home);
  EXPECT_EQ(start.name, "a.md");

  // Nothing usable: no folder, and the toolkit keeps its own choice.
  start = save_dialog_start("a.md", {root / "Documents"});
  EXPECT_TRUE(start.folder.empty());
  EXPECT_EQ(start.name, "a.md");
}

}  // namespace
