/*
 * Pins the text rules for Windows verbatim paths and for path lists in Windows and POSIX form.
 * Everything is passed as strings and no file is touched. Simplifying returns its input unchanged
 * when the prefix has to stay, while joining returns nullopt when an entry cannot be written in
 * the list's syntax.
 */
#include "sidecar/path_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

struct VerbatimCase {
  std::string input;
  std::string expected;
};

class VerbatimPathTest : public ::testing::TestWithParam<VerbatimCase> {};

TEST_P(VerbatimPathTest, GivesThePlainFormOnlyWhenItNamesTheSameFile) {
  EXPECT_EQ(simplify_verbatim_disk_path(GetParam().input), GetParam().expected);
}

// Without the prefix Windows resolves dots, drops trailing dots and spaces, and maps device names.
// So \\?\C:\a\..\b names a folder called "..", but its plain form would mean C:\b. Device names
// are matched without regard to case, on the part before the dot with spaces dropped: "Lpt9 .log"
// counts as LPT9, while "console" does not count as CON. Cases with a tab or a bad byte use
// ordinary literals, as raw strings have no escapes.
INSTANTIATE_TEST_SUITE_P(
    Cases, VerbatimPathTest,
    ::testing::Values(
        VerbatimCase{R"(\\?\C:\Program Files\Quorvantix)", R"(C:\Program Files\Quorvantix)"},
        VerbatimCase{R"(\\?\d:\)", R"(d:\)"},
        VerbatimCase{R"(\\?\C:\사용자\문서)", R"(C:\사용자\문서)"},
        VerbatimCase{R"(\\?\C:\a\\b)", R"(C:\a\\b)"},                       // doubled separator is no name
        // Kept verbatim: the plain form would mean something else, or is not a disk path.
        VerbatimCase{R"(\\?\UNC\server\share\dir)", R"(\\?\UNC\server\share\dir)"},
        VerbatimCase{R"(\\.\C:\dir)", R"(\\.\C:\dir)"},
        VerbatimCase{R"(\\?\Volume{1234}\dir)", R"(\\?\Volume{1234}\dir)"},
        VerbatimCase{R"(\\?\C:dir)", R"(\\?\C:dir)"},
        VerbatimCase{R"(C:\already\plain)", R"(C:\already\plain)"},
        VerbatimCase{R"(\\?\C:\a\.\b)", R"(\\?\C:\a\.\b)"},
        VerbatimCase{R"(\\?\C:\a\..\b)", R"(\\?\C:\a\..\b)"},
        VerbatimCase{R"(\\?\C:\dir\name.)", R"(\\?\C:\dir\name.)"},
        VerbatimCase{R"(\\?\C:\dir\name )", R"(\\?\C:\dir\name )"},
        VerbatimCase{R"(\\?\C:\dir\a*b)", R"(\\?\C:\dir\a*b)"},
        VerbatimCase{R"(\\?\C:\dir\a/b)", R"(\\?\C:\dir\a/b)"},
        VerbatimCase{R"(\\?\C:\dir\a:b)", R"(\\?\C:\dir\a:b)"},
        VerbatimCase{"\\\\?\\C:\\dir\\a\tb", "\\\\?\\C:\\dir\\a\tb"},
        VerbatimCase{R"(\\?\C:\dir\CON)", R"(\\?\C:\dir\CON)"},
        VerbatimCase{R"(\\?\C:\dir\con.txt)", R"(\\?\C:\dir\con.txt)"},
        VerbatimCase{R"(\\?\C:\dir\Lpt9 .log)", R"(\\?\C:\dir\Lpt9 .log)"},
        VerbatimCase{R"(\\?\C:\dir\com0)", R"(C:\dir\com0)"},                 // not a device name
        VerbatimCase{R"(\\?\C:\dir\console)", R"(C:\dir\console)"},
        VerbatimCase{"\\\\?\\C:\\dir\\\xff", "\\\\?\\C:\\dir\\\xff"}));         // not valid Unicode

TEST(VerbatimPathTest, WholePathLimitIs260Utf16Units) {
  // Prefix (4) + "C:\" (3) + names: build paths of exactly 260 and 261 units.
  const std::string head = R"(\\?\C:\)";
  // The head has 7 units, the x run and its separator 201, leaving 52 for y: 7 + 201 + 52 = 260.
  const std::string fits = head + std::string(200, 'x') + "\\" + std::string(260 - 7 - 201, 'y');
  ASSERT_EQ(fits.size(), 260u);
  EXPECT_EQ(simplify_verbatim_disk_path(fits), fits.substr(4));
  const std::string too_long = fits + "z";
  // The prefix counts towards the limit: 261 units stay verbatim although the plain form would
  // have only 257.
  EXPECT_EQ(simplify_verbatim_disk_path(too_long), too_long);
  // Korean syllables are 3 UTF-8 bytes but one UTF-16 unit each.
  std::string korean = head;
  // This makes 7 + 250 = 257 units but 757 bytes, so a limit counted in bytes would wrongly keep
  // the prefix.
  for (int i = 0; i < 250; ++i) korean += "가";
  EXPECT_EQ(simplify_verbatim_disk_path(korean), korean.substr(4));
}

struct SplitCase {
  std::string list;
  std::vector<std::string> entries;
};

class WindowsPathListSplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(WindowsPathListSplitTest, SplitsAtUnquotedSemicolons) {
  EXPECT_EQ(split_windows_path_list(GetParam().list), GetParam().entries);
}

// Quotes are dropped wherever they stand and only stop a semicolon from separating. Empty entries
// are kept, so "a;;b;" gives four and an empty list gives one.
INSTANTIATE_TEST_SUITE_P(Cases, WindowsPathListSplitTest,
                         ::testing::Values(SplitCase{R"(C:\a;C:\b)", {R"(C:\a)", R"(C:\b)"}},
                                           SplitCase{R"("C:\a;b";C:\c)", {R"(C:\a;b)", R"(C:\c)"}},
                                           SplitCase{R"(C:\"quoted"\dir)", {R"(C:\quoted\dir)"}},
                                           SplitCase{"", {""}},
                                           SplitCase{"a;;b;", {"a", "", "b", ""}}));

TEST(WindowsPathListJoinTest, QuotesEntriesWithSemicolonsAndRefusesQuotes) {
  EXPECT_EQ(join_windows_path_list({R"(C:\jre\bin)", R"(C:\a;b)", ""}), R"(C:\jre\bin;"C:\a;b";)");
  // Splitting drops quotes and knows no escape for them, so an entry containing one could not be
  // read back.
  EXPECT_EQ(join_windows_path_list({R"(C:\a)", R"(C:\"b")"}), std::nullopt);
  // What a split gives back joins to the same entries.
  const auto entries = split_windows_path_list(R"(C:\x;"C:\y;z")");
  // Dereferencing is fine because the split entries hold no quotes. The second, C:\y;z, gets its
  // quotes back in the join.
  EXPECT_EQ(split_windows_path_list(*join_windows_path_list(entries)), entries);
}

TEST(PosixPathListTest, SplitsAndJoinsAtColons) {
  EXPECT_EQ(split_posix_path_list("/usr/bin:/bin"), (std::vector<std::string>{"/usr/bin", "/bin"}));
  EXPECT_EQ(split_posix_path_list("/usr/bin::/bin:"), (std::vector<std::string>{"/usr/bin", "", "/bin", ""}));
  EXPECT_EQ(join_posix_path_list({"/base/jre/bin", "/usr/bin", ""}), "/base/jre/bin:/usr/bin:");
  // The POSIX form has no quoting, so an entry with a colon would come back as two.
  EXPECT_EQ(join_posix_path_list({"/base/jre/bin", "/odd:dir"}), std::nullopt);
}

}  // namespace
}  // namespace qv
