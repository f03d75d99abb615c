/*
 * Checks which files the asset scheme may serve and how the two URL schemes are read.
 * asset_url_path turns a URL into a file path, check_asset_access decides on a path against the
 * home folder, and app_asset_key maps an app URL to the key of an embedded asset. The access tests
 * build a real directory tree with symlinks, because the decision depends on resolved paths; the
 * URL tests need no files. An unusable URL gives an empty optional, while the access decision
 * tells Forbidden from NotFound.
 */
#include "platform/asset_protocol.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace fs = std::filesystem;
using qv::platform::AssetAccess;
using qv::platform::check_asset_access;

namespace {

// A home folder with PDFs, plus a folder outside it, in a fresh temporary tree.
class AssetScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep parallel runs apart; a leftover tree of the same
    // name is removed before the new one is built.
    root_ = fs::temp_directory_path() / ("qv-asset-scope-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    home_ = root_ / "home" / "user";
    fs::create_directories(home_ / "Documents" / "deep");
    fs::create_directories(root_ / "outside");
    touch(home_ / "Documents" / "case.pdf");
    touch(home_ / "Documents" / "deep" / "판결문 사본.pdf");
    touch(home_ / "Documents" / "upper.PDF");
    touch(home_ / "Documents" / "판결문.Pdf");
    touch(home_ / "Documents" / "case.PDF.txt");
    // The trailing space belongs to the extension, which is thus ".pdf " and not ".pdf".
    touch(home_ / "Documents" / "case.pdf ");
    touch(home_ / "Documents" / "notes.txt");
    touch(home_ / "Documents" / "pdf");
    touch(home_ / "Documents" / "case.pdf.txt");
    touch(root_ / "outside" / "secret.pdf");
    touch(root_ / "outside" / "SECRET.PDF");
    // Folders named like PDFs show that a matching extension is not enough.
    fs::create_directories(home_ / "folder.pdf");
    fs::create_directories(home_ / "FOLDER.PDF");
    // Three links that all look like PDFs by name: one leads out of home, one to a PDF inside it
    // and one to a text file.
    fs::create_symlink(root_ / "outside" / "secret.pdf", home_ / "Documents" / "link-out.pdf");
    fs::create_symlink(home_ / "Documents" / "case.pdf", home_ / "Documents" / "link-in.pdf");
    fs::create_symlink(home_ / "Documents" / "notes.txt", home_ / "Documents" / "link-to-txt.pdf");
  }
  void TearDown() override { fs::remove_all(root_); }
  // The temporary stream is closed, and so flushed, at the end of the statement. Files with other
  // extensions get the same PDF header, so content cannot explain a different decision.
  static void touch(const fs::path& file) { std::ofstream(file) << "%PDF-1.7\n"; }

  fs::path root_, home_;
};

TEST_F(AssetScopeTest, OnlyPdfsWhoseRealPathIsUnderHomeAreServed) {
  struct Case {
    std::string requested;  // relative to the temporary root
    AssetAccess expected;
  } cases[] = {
      {"home/user/Documents/case.pdf", AssetAccess::Allowed},
      {"home/user/Documents/deep/판결문 사본.pdf", AssetAccess::Allowed},
      {"home/user/Documents/deep/../case.pdf", AssetAccess::Allowed},
      {"home/user/Documents/link-in.pdf", AssetAccess::Allowed},
      {"home/user/Documents/upper.PDF", AssetAccess::Allowed},         // any letter case
      {"home/user/Documents/판결문.Pdf", AssetAccess::Allowed},
      {"home/user/Documents/case.PDF.txt", AssetAccess::Forbidden},
      {"home/user/Documents/case.pdf ", AssetAccess::Forbidden},
      {"outside/SECRET.PDF", AssetAccess::Forbidden},
      {"home/user/FOLDER.PDF", AssetAccess::Forbidden},
      {"home/user/Documents/notes.txt", AssetAccess::Forbidden},
      {"home/user/Documents/pdf", AssetAccess::Forbidden},             // no extension
      {"home/user/Documents/case.pdf.txt", AssetAccess::Forbidden},
      {"home/user/Documents/link-out.pdf", AssetAccess::Forbidden},    // symlink out of home
      {"home/user/Documents/link-to-txt.pdf", AssetAccess::Forbidden}, // the real name counts
      {"home/user/../../outside/secret.pdf", AssetAccess::Forbidden},  // ".." out of home
      {"outside/secret.pdf", AssetAccess::Forbidden},
      {"home/user", AssetAccess::Forbidden},                           // home itself
      {"home/user/folder.pdf", AssetAccess::Forbidden},                // a folder
      {"home/user/Documents/missing.pdf", AssetAccess::NotFound},
  };
  for (const auto& c : cases) {
    // The decision goes by the resolved path. "home/user/../../outside/secret.pdf" climbs two
    // levels to the root and ends in "outside", so it is refused, while "deep/../case.pdf" stays
    // within Documents and is allowed.
    const auto decision = check_asset_access(root_ / c.requested, home_);
    EXPECT_EQ(decision.access, c.expected) << c.requested;
    if (c.expected == AssetAccess::Allowed) {
      // An allowed decision names the resolved file, not the requested one: link-in.pdf comes back
      // as case.pdf.
      EXPECT_EQ(decision.file, fs::canonical(root_ / c.requested)) << c.requested;
    }
  }
}

TEST_F(AssetScopeTest, HomeGivenThroughASymlinkIsCompared) {
  // Home has to be resolved as well: the file's real path does not begin with ".../home-link", so
  // a comparison with the unresolved name would refuse it.
  fs::create_symlink(home_, root_ / "home-link");
  EXPECT_EQ(check_asset_access(home_ / "Documents" / "case.pdf", root_ / "home-link").access, AssetAccess::Allowed);
  // A sibling whose name starts with the home folder's name is not under it.
  fs::create_directories(root_ / "home" / "user2");
  // As plain text ".../home/user2/other.pdf" begins with ".../home/user", so the comparison must
  // go by whole path components.
  touch(root_ / "home" / "user2" / "other.pdf");
  EXPECT_EQ(check_asset_access(root_ / "home" / "user2" / "other.pdf", home_).access, AssetAccess::Forbidden);
}

// Where there is no absolute path or no existing home to compare with, the answer is Forbidden,
// even for a PDF that exists.
TEST_F(AssetScopeTest, RelativePathsAndAMissingHomeAreRefused) {
  EXPECT_EQ(check_asset_access("Documents/case.pdf", home_).access, AssetAccess::Forbidden);
  EXPECT_EQ(check_asset_access(home_ / "Documents" / "case.pdf", "").access, AssetAccess::Forbidden);
  EXPECT_EQ(check_asset_access(home_ / "Documents" / "case.pdf", root_ / "no-such-home").access,
            AssetAccess::Forbidden);
}

TEST(AssetUrl, NamesAnAbsolutePathPercentEncoded) {
  using qv::platform::asset_url_path;
  // The slash after the host is only a separator; the rest is decoded and must itself begin with a
  // slash. Here %2F gives "/", %ED%8C%90 and %EA%B2%B0 give the two Korean syllables, and %20
  // gives the space.
  EXPECT_EQ(asset_url_path("qv-asset://localhost/%2Fhome%2Fu%2F%ED%8C%90%EA%B2%B0%20a.pdf"), fs::path("/home/u/판결 a.pdf"));
  EXPECT_EQ(asset_url_path("qv-asset://localhost/%2Fhome%2Fu%2Fa.pdf?x=1#frag"), fs::path("/home/u/a.pdf"));
  // Scheme and host are compared without regard to letter case.
  EXPECT_EQ(asset_url_path("QV-ASSET://LOCALHOST/%2Fa.pdf"), fs::path("/a.pdf"));
  // The first slash is the separator and the second one begins the path, so an unencoded path
  // works too.
  EXPECT_EQ(asset_url_path("qv-asset://localhost//home/u/a.pdf"), fs::path("/home/u/a.pdf"));
  EXPECT_EQ(asset_url_path("qv-asset://localhost/home%2Fu%2Fa.pdf"), std::nullopt);  // not absolute
  EXPECT_EQ(asset_url_path("qv-asset://otherhost/%2Fa.pdf"), std::nullopt);
  EXPECT_EQ(asset_url_path("qv-app://localhost/%2Fa.pdf"), std::nullopt);
  // Once decoded, a NUL would end the string in C file calls, and "/a" would be opened instead of
  // the name that was checked.
  EXPECT_EQ(asset_url_path("qv-asset://localhost/%2Fa%00.pdf"), std::nullopt);  // NUL byte
  EXPECT_EQ(asset_url_path("qv-asset://localhost/%2Fa%zz.pdf"), std::nullopt);  // bad escape
  EXPECT_EQ(asset_url_path("qv-asset://localhost/%2Fa.pdf%2"), std::nullopt);   // cut escape
}

TEST(AppUrl, MapsToTheEmbeddedAssetKey) {
  using qv::platform::app_asset_key;
  EXPECT_EQ(qv::platform::app_url("index.html"), "qv-app://localhost/index.html");
  EXPECT_EQ(app_asset_key("qv-app://localhost/index.html"), "/index.html");
  // A bare slash and a missing path both lead to the start page.
  EXPECT_EQ(app_asset_key("qv-app://localhost/"), "/index.html");
  EXPECT_EQ(app_asset_key("qv-app://localhost"), "/index.html");
  EXPECT_EQ(app_asset_key("qv-app://localhost/assets/index-AbC_1-2x.js?v=1#top"), "/assets/index-AbC_1-2x.js");
  EXPECT_EQ(app_asset_key("qv-app://localhost/cmaps/UniKS-UCS2-H.bcmap"), "/cmaps/UniKS-UCS2-H.bcmap");
  EXPECT_EQ(app_asset_key("qv-app://localhost/a%20b.css"), "/a b.css");
  // The host must match as a whole; a longer name that merely begins with "localhost" is refused.
  EXPECT_EQ(app_asset_key("qv-app://localhost.evil/index.html"), std::nullopt);
  EXPECT_EQ(app_asset_key("qv-asset://localhost/index.html"), std::nullopt);
}

}  // namespace
