/*
 * Follows an engine launch from version stamp to finished command. The required version is read
 * from the resource folder, compared with the stamp inside the base folder of that version, and
 * the plan is either a LaunchBase or a LaunchNeedsProvision. A base in the install folder can be
 * moved to the target that the second outcome names, while the first outcome is turned into
 * program, arguments and environment values. The stamp and migration tests work on real files in a
 * TempDir; the command tests use literal paths and a fixed TMPDIR.
 */
#include "sidecar/base_layout.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "sidecar/fixture_base.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing::make_fixture_base;
using testing::make_resource_dir;
using testing::TempDir;
using testing::write_file;

// contents goes to disk byte for byte. An empty trimmed is a readable stamp with nothing left in
// it, which is a different result from nullopt.
struct StampCase {
  std::string name;
  std::string contents;
  std::optional<std::string> trimmed;  // nullopt: unreadable
};

class VersionStampTest : public ::testing::TestWithParam<StampCase> {};

TEST_P(VersionStampTest, TrimsUnicodeWhiteSpaceOnly) {
  TempDir dir;
  write_file(dir.path() / "stamp.txt", GetParam().contents);
  auto stamp = read_version_stamp(dir.path() / "stamp.txt");
  // This asks whether the optional holds a value, not whether the text is empty, so
  // only_white_space takes the success branch with "".
  if (GetParam().trimmed) {
    ASSERT_TRUE(stamp.ok()) << stamp.error();
    EXPECT_EQ(*stamp, *GetParam().trimmed);
  } else {
    ASSERT_FALSE(stamp.ok());
    EXPECT_EQ(stamp.error(), "stream did not contain valid UTF-8");
  }
}

// The byte order mark is a literal of its own because a hex escape takes in all hex digits that
// follow: \xBF directly before 1.4.0 would be read as one larger escape. U+FEFF is not Unicode
// white space, so the mark stays, unlike U+3000, U+00A0, U+2028 and U+0085.
INSTANTIATE_TEST_SUITE_P(
    Cases, VersionStampTest,
    ::testing::Values(StampCase{"plain", "1.4.0", "1.4.0"},
                      StampCase{"line_break_and_spaces", "1.4.0\n   ", "1.4.0"},
                      StampCase{"crlf_and_tabs", "\t 1.4.0\r\n", "1.4.0"},
                      StampCase{"unicode_spaces", "\u3000\u00a01.4.0\u2028\u0085", "1.4.0"},
                      StampCase{"inner_space_kept", " 1.4 .0 ", "1.4 .0"},
                      StampCase{"byte_order_mark_kept", "\xEF\xBB\xBF" "1.4.0\n", "\xEF\xBB\xBF" "1.4.0"},
                      StampCase{"only_white_space", " \n\t ", ""},
                      StampCase{"not_utf8", "1.4.\xff", std::nullopt}),
    [](const auto& info) { return info.param.name; });

struct MatchCase {
  std::string name;
  std::string stamp;
  bool matches;
};

class BaseVersionMatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(BaseVersionMatchTest, ComparesTheTrimmedStampByteForByte) {
  TempDir dir;
  write_file(dir.path() / "base-version.txt", GetParam().stamp);
  EXPECT_EQ(base_version_matches(dir.path(), "1.4.0"), GetParam().matches);
}

// The line break in "same" is trimmed before comparing, so it matches. The byte order mark
// survives trimming and so breaks the match, and a stamp that is not UTF-8 gives false.
INSTANTIATE_TEST_SUITE_P(Cases, BaseVersionMatchTest,
                         ::testing::Values(MatchCase{"same", "1.4.0\n", true},
                                           MatchCase{"leading_v", "v1.4.0", false},
                                           MatchCase{"other_version", "1.4.1", false},
                                           MatchCase{"letter_case", "1.4.0-RC", false},
                                           MatchCase{"byte_order_mark", "\xEF\xBB\xBF" "1.4.0", false},
                                           MatchCase{"not_utf8", "1.4.0\xff", false}),
                         [](const auto& info) { return info.param.name; });

// Parameterized tests are registered under the Cases/ prefix, so this plain TEST forms a separate
// suite and has no parameter.
TEST(BaseVersionMatchTest, MissingStampDoesNotMatch) {
  TempDir dir;
  EXPECT_FALSE(base_version_matches(dir.path(), "1.4.0"));
}

// Comparing against a whole AppError pins its other fields along with the message.
AppError plan_error(const std::string& message) { return app_error_sidecar_spawn_failed(message); }

TEST(ResolveLaunchPlanTest, UnresolvedFoldersAreErrors) {
  EXPECT_EQ(resolve_launch_plan(std::nullopt, fs::path("/base")).error(),
            plan_error("resource dir unavailable in bundled app"));
  EXPECT_EQ(resolve_launch_plan(fs::path("/res"), std::nullopt).error(),
            plan_error("appdata base dir unavailable in bundled app"));
}

TEST(ResolveLaunchPlanTest, MissingStampNamesThePathAndTheSystemText) {
  TempDir dir;
  // Only the path is built here. Nothing is written below dir, so the read fails with ENOENT,
  // which is error 2 on Linux.
  const fs::path stamp = dir.path() / "res" / "sidecar" / "required-base-version.txt";
  auto plan = resolve_launch_plan(dir.path() / "res", dir.path() / "base");
  ASSERT_FALSE(plan.ok());
  EXPECT_EQ(plan.error(), plan_error("volatile required-base-version stamp unreadable at " + stamp.string() +
                                     ": No such file or directory (os error 2)"));
}

// The stamp can be read but trims to nothing, which has its own message, apart from the unreadable
// one.
TEST(ResolveLaunchPlanTest, WhiteSpaceOnlyStampIsEmpty) {
  TempDir dir;
  make_resource_dir(dir.path() / "res", " \r\n ");
  auto plan = resolve_launch_plan(dir.path() / "res", dir.path() / "base");
  ASSERT_FALSE(plan.ok());
  EXPECT_EQ(plan.error(), plan_error("volatile required-base-version stamp is empty at " +
                                     (dir.path() / "res" / "sidecar" / "required-base-version.txt").string()));
}

TEST(ResolveLaunchPlanTest, AbsentBaseNeedsProvisionOfTheTrimmedVersion) {
  TempDir dir;
  make_resource_dir(dir.path() / "res", "1.4.0\n   ");
  auto plan = resolve_launch_plan(dir.path() / "res", dir.path() / "base");
  ASSERT_TRUE(plan.ok());
  // get_if gives null when the variant holds the other outcome, so the assertion below must come
  // before any use of need.
  const auto* need = std::get_if<LaunchNeedsProvision>(&*plan);
  ASSERT_NE(need, nullptr);
  EXPECT_EQ(need->required_version, "1.4.0");
  // The trimmed version is also the folder name; untrimmed, the line break and spaces would end up
  // in the path.
  EXPECT_EQ(need->target_dir, dir.path() / "base" / "1.4.0");
}

TEST(ResolveLaunchPlanTest, StaleOrPrefixedBaseNeedsProvisionOfTheSameFolder) {
  for (const std::string stamp : {"v1.4.0", "1.3.9", "\xEF\xBB\xBF" "1.4.0"}) {
    TempDir dir;
    make_resource_dir(dir.path() / "res", "1.4.0");
    make_fixture_base(dir.path() / "base" / "1.4.0", "1.4.0");
    // The base is first made complete with the right stamp and then only the stamp is replaced, so
    // the stamp alone decides the outcome.
    write_file(dir.path() / "base" / "1.4.0" / "base-version.txt", stamp);
    auto plan = resolve_launch_plan(dir.path() / "res", dir.path() / "base");
    ASSERT_TRUE(plan.ok());
    const auto* need = std::get_if<LaunchNeedsProvision>(&*plan);
    ASSERT_NE(need, nullptr) << stamp;
    EXPECT_EQ(need->target_dir, dir.path() / "base" / "1.4.0");
    // The folder exists, so an install-folder base is not moved over it.
    make_fixture_base(dir.path() / "res" / "base", "1.4.0");
    // The install-folder base has its program and the required stamp, which leaves the existing
    // target as the reason for false.
    EXPECT_FALSE(migrate_install_dir_base(dir.path() / "res", need->target_dir, "1.4.0"));
    EXPECT_TRUE(fs::exists(dir.path() / "res" / "base" / "python.exe"));
  }
}

TEST(ResolveLaunchPlanTest, InstalledBaseIsLaunchedWithTheVolatileFolder) {
  TempDir dir;
  make_resource_dir(dir.path() / "res", "1.4.0\n");
  make_fixture_base(dir.path() / "base" / "1.4.0", "1.4.0");
  auto plan = resolve_launch_plan(dir.path() / "res", dir.path() / "base");
  ASSERT_TRUE(plan.ok());
  const auto* base = std::get_if<LaunchBase>(&*plan);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->base_dir, dir.path() / "base" / "1.4.0");
  // The volatile folder is the one the required stamp was read from, so it belongs to the
  // resources and not to the base.
  EXPECT_EQ(base->volatile_dir, dir.path() / "res" / "sidecar");
}

TEST(MigrateInstallDirBaseTest, MovesAMatchingInstallFolderBase) {
  TempDir dir;
  make_fixture_base(dir.path() / "res" / "base", "1.4.0");
  const fs::path target = dir.path() / "roaming" / "base" / "1.4.0";  // parents are created
  EXPECT_TRUE(migrate_install_dir_base(dir.path() / "res", target, "1.4.0"));
  EXPECT_TRUE(fs::exists(target / "python.exe"));
  // A copy would pass the checks on the target but leave the source behind and fail here.
  EXPECT_FALSE(fs::exists(dir.path() / "res" / "base"));
  EXPECT_TRUE(base_version_matches(target, "1.4.0"));
}

TEST(MigrateInstallDirBaseTest, LeavesAnUnfitInstallFolderBaseInPlace) {
  // Each case breaks one condition: the first lacks python.exe but has a matching stamp, the
  // second has the program but an older stamp.
  struct Case {
    const char* name;
    bool remove_program;
    const char* stamp;
  };
  for (const Case c : {Case{"no_python", true, "1.4.0"}, Case{"stale_stamp", false, "1.3.0"}}) {
    TempDir dir;
    make_fixture_base(dir.path() / "res" / "base", "1.4.0");
    write_file(dir.path() / "res" / "base" / "base-version.txt", c.stamp);
    if (c.remove_program) fs::remove(dir.path() / "res" / "base" / "python.exe");
    const fs::path target = dir.path() / "base" / "1.4.0";
    EXPECT_FALSE(migrate_install_dir_base(dir.path() / "res", target, "1.4.0")) << c.name;
    // The stamp file shows that the source was left alone; python.exe could not, because the first
    // case deletes it.
    EXPECT_TRUE(fs::exists(dir.path() / "res" / "base" / "base-version.txt")) << c.name;
    // A refused move must not leave a target folder, since an existing one blocks a later move.
    EXPECT_FALSE(fs::exists(target)) << c.name;
  }
}

TEST(MigrateInstallDirBaseTest, NoInstallFolderBaseIsNoMove) {
  TempDir dir;
  EXPECT_FALSE(migrate_install_dir_base(dir.path() / "res", dir.path() / "base" / "1.4.0", "1.4.0"));
}

// Holds TMPDIR at a known value during each test, because the tldextract cache path is derived
// from it, and puts the former state back afterwards.
class SidecarCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmpdir = std::getenv("TMPDIR");
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    if (tmpdir) saved_tmpdir_ = tmpdir;
    ::setenv("TMPDIR", "/var/tmp/qv-test", 1);
  }
  void TearDown() override {
    // Unset and empty are different states, so a variable that was not there before is removed
    // again.
    if (saved_tmpdir_) {
      ::setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  std::optional<std::string> saved_tmpdir_;
};

TEST_F(SidecarCommandTest, BuildsTheEngineCommandFromTheBase) {
  const LaunchBase plan{"/data/base/1.4.0", "/opt/quorvantix/sidecar"};
  const BaseSidecarCommand command = build_base_sidecar_command(plan, 45123, "/usr/local/bin:/usr/bin");
  EXPECT_EQ(command.program, fs::path("/data/base/1.4.0/python.exe"));
  // The script puts the volatile folder first in sys.path, so modules there win over those of the
  // base. Python hands everything after the script to main through sys.argv.
  EXPECT_EQ(command.args, (std::vector<std::string>{
                              "-c",
                              "import os,sys; v=os.environ.get('QUORVANTIX_VOLATILE_DIR'); v and sys.path.insert(0, "
                              "v); from quorvantix.cli import main; sys.exit(main())",
                              "serve", "--host", "127.0.0.1", "--port", "45123"}));
  // The base's Java folder comes first so that it is searched before the inherited folders.
  EXPECT_EQ(command.path_env, "/data/base/1.4.0/jre/bin:/usr/local/bin:/usr/bin");
  EXPECT_EQ(command.model_path, fs::path("/data/base/1.4.0/models/kelvorane--koelectra-base-klue-ner"));
  EXPECT_EQ(command.tldextract_cache, fs::path("/var/tmp/qv-test/quorvantix-tldextract-cache"));
  EXPECT_EQ(command.volatile_dir, fs::path("/opt/quorvantix/sidecar"));
}

TEST_F(SidecarCommandTest, PathIsTheJavaFolderAloneWithoutAnInheritedPath) {
  const LaunchBase plan{"/b", "/v"};
  // A trailing colon would add an empty entry, meaning the current folder, so none may appear
  // here.
  EXPECT_EQ(build_base_sidecar_command(plan, 1, std::nullopt).path_env, "/b/jre/bin");
  // Empty entries (the current folder) survive the split and join.
  EXPECT_EQ(build_base_sidecar_command(plan, 1, "/usr/bin::/bin").path_env, "/b/jre/bin:/usr/bin::/bin");
}

TEST_F(SidecarCommandTest, VolatileFolderIsLeftOutWhenItIsTheBase) {
  // A bare path comparison is not enough: std::filesystem sees a trailing slash as an extra empty
  // element, which makes the second spelling unequal to the base.
  for (const char* volatile_dir : {"/data/base/1.4.0", "/data/base/1.4.0/", "/data//base/1.4.0"}) {
    const LaunchBase plan{"/data/base/1.4.0", volatile_dir};
    EXPECT_EQ(build_base_sidecar_command(plan, 1, std::nullopt).volatile_dir, std::nullopt) << volatile_dir;
  }
  // A parent of the base is a different folder and is kept, which rules out a comparison by
  // prefix.
  EXPECT_TRUE(build_base_sidecar_command(LaunchBase{"/data/base/1.4.0", "/data/base"}, 1, std::nullopt).volatile_dir);
}

}  // namespace
}  // namespace qv
