/*
 * Checks how .env text becomes variables and how those reach the process environment. The first
 * half feeds text straight to parse_env_text, with a lookup function in place of the real
 * environment, and compares the variables and the line where reading stopped. The second half
 * writes real files in a temporary tree, moves the working directory there and calls
 * load_env_file. Both halves keep one rule: reading ends at the first bad line and what came
 * before it stays. The working directory and environment belong to the whole process, so the load
 * tests must restore them.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "lib/env_file.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Acts as an environment with nothing set, so a reference can only be filled from the text being
// parsed.
std::optional<std::string> no_process_values(const std::string&) { return std::nullopt; }

using namespace std::string_view_literals;

struct ParseCase {
  // A view with its own length, so that cases written with the sv suffix can carry a NUL byte in
  // the middle.
  std::string_view text;
  std::vector<std::pair<std::string, std::string>> expected;
  // Counted from 1; empty when the text was read to its end.
  std::optional<std::size_t> malformed_line;
};

TEST(EnvFile, ParsesTheUsualSyntax) {
  // Some cases differ by one detail. A # starts a comment after a space but stays part of
  // "url#fragment"; single quotes keep $ and backslashes as they are, while double quotes turn \n
  // into a newline. An unterminated quote is reported at the line that opened it, so the B after
  // it is lost too.
  const ParseCase cases[] = {
      {"A=1\nB=two words\n", {{"A", "1"}, {"B", "two words"}}, std::nullopt},
      {"# comment\n\nexport A=1\n", {{"A", "1"}}, std::nullopt},
      {"A='single $NOT \\n'\n", {{"A", "single $NOT \\n"}}, std::nullopt},
      {"A=\"line\\nnext \\\"q\\\"\"\n", {{"A", "line\nnext \"q\""}}, std::nullopt},
      {"A=value # trailing comment\n", {{"A", "value"}}, std::nullopt},
      {"A=url#fragment\n", {{"A", "url#fragment"}}, std::nullopt},
      {"A=1\nB=${A}-$A\n", {{"A", "1"}, {"B", "1-1"}}, std::nullopt},
      {"A = spaced\r\nB=crlf\r\n", {{"A", "spaced"}, {"B", "crlf"}}, std::nullopt},
      {"A=\n", {{"A", ""}}, std::nullopt},
      {"A=\"multi\nline\"\nB=2\n", {{"A", "multi\nline"}, {"B", "2"}}, std::nullopt},
      // Reading stops at the first malformed line; what came before stays.
      {"A=1\nnot a line\nB=2\n", {{"A", "1"}}, 2},
      {"A=1\n=novalue\n", {{"A", "1"}}, 2},
      {"A=\"unterminated\nB=2\n", {}, 1},
      {"A=1\nB='x' junk\n", {{"A", "1"}}, 2},
      {"1A=x\n", {}, 1},
      // The environment cannot hold a NUL byte: such a value would be cut short.
      {"A=1\nB=x\0y\nC=3\n"sv, {{"A", "1"}}, 2},
      {"A=1\nB=\"x\0y\"\n"sv, {{"A", "1"}}, 2},
  };
  for (const auto& c : cases) {
    const EnvParse parsed = parse_env_text(c.text, no_process_values);
    EXPECT_EQ(parsed.variables, c.expected) << c.text;
    EXPECT_EQ(parsed.malformed_line, c.malformed_line) << c.text;
  }
}

TEST(EnvFile, ReferencesPreferTheProcessValue) {
  auto lookup = [](const std::string& name) -> std::optional<std::string> {
    if (name == "HOME_DIR") return std::string("/home/u");
    return std::nullopt;
  };
  // The text sets HOME_DIR to /file one line before it is used, yet P becomes /home/u/x, because
  // the lookup is preferred to the value just read.
  const EnvParse parsed = parse_env_text("HOME_DIR=/file\nP=${HOME_DIR}/x\n", lookup);
  ASSERT_EQ(parsed.variables.size(), 2u);
  EXPECT_EQ(parsed.variables[1].second, "/home/u/x");
}

TEST(EnvFile, ValuesThatGrowPastTheirBoundStopReading) {
  // Each line doubles the one before through references: without a bound, 40 such lines
  // would ask for a terabyte.
  std::string doubling = "V0=" + std::string(1024, 'x') + "\n";
  // Uses both reference forms, so the second line reads V1=$V0${V0}.
  for (int i = 1; i <= 40; ++i) doubling += "V" + std::to_string(i) + "=$V" + std::to_string(i - 1) + "${V" +
                                            std::to_string(i - 1) + "}\n";
  const EnvParse doubled = parse_env_text(doubling, no_process_values);
  ASSERT_EQ(doubled.variables.size(), 6u);  // 1 KiB up to 32 KiB
  EXPECT_EQ(doubled.variables.back().second.size(), kMaxEnvValueBytes);
  EXPECT_EQ(doubled.malformed_line, 7u);

  std::string many_references = "A=" + std::string(1024, 'x') + "\nB=";
  // Growth within a single line: about 200 KB of text would expand to roughly 100 MB.
  for (int i = 0; i < 100'000; ++i) many_references += "$A";
  const EnvParse referenced = parse_env_text(many_references + "\n", no_process_values);
  EXPECT_EQ(referenced.variables.size(), 1u);
  EXPECT_EQ(referenced.malformed_line, 2u);

  // Many values at the bound: reading stops once they would pass the total.
  const std::size_t value_bytes = 30 * 1024;
  std::string many_values = "A=" + std::string(value_bytes, 'x') + "\n";
  for (int i = 0; i < 40; ++i) many_values += "B" + std::to_string(i) + "=$A\n";
  const EnvParse totalled = parse_env_text(many_values, no_process_values);
  // The division gives how many whole values fit in the total, A among them. The line after those
  // is the first that would go past it.
  EXPECT_EQ(totalled.variables.size(), kMaxEnvTotalBytes / value_bytes);
  EXPECT_EQ(totalled.malformed_line, kMaxEnvTotalBytes / value_bytes + 1);

  // A process value counts the same as the file's own.
  auto huge_process_value = [](const std::string&) -> std::optional<std::string> {
    // One byte over the bound for a single value, whatever name is asked for.
    return std::string(kMaxEnvValueBytes + 1, 'p');
  };
  const EnvParse from_process = parse_env_text("A=1\nB=${HUGE}\n", huge_process_value);
  EXPECT_EQ(from_process.variables.size(), 1u);
  EXPECT_EQ(from_process.malformed_line, 2u);
}

TEST(EnvFile, Utf8Validation) {
  EXPECT_TRUE(is_valid_utf8("plain"));
  EXPECT_TRUE(is_valid_utf8("한글 «성명_1»"));
  EXPECT_FALSE(is_valid_utf8("\xff"));
  EXPECT_FALSE(is_valid_utf8("\xc3"));            // truncated
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));        // overlong
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));    // surrogate
}

TEST(EnvFile, ReadingStopsAtTheFirstLineThatIsNotUtf8) {
  // The cut falls at the start of the bad line, not at the bad byte: "A=1", then "B=ok" with a
  // broken end, leaves only "A=1" and its newline. The "\xff" literal stands apart from "A=1"
  // because A is a hex digit and would be read into the escape.
  const std::pair<std::string, std::string> cases[] = {
      {"A=1\nB=2\n", "A=1\nB=2\n"},
      {"A=한글\nB=\xff\nC=3\n", "A=한글\n"},
      {"A=1\nB=ok \xc3", "A=1\n"},
      {"\xff" "A=1\nB=2\n", ""},
      {"A=\xed\xa0\x80\n", ""},
  };
  for (const auto& [text, readable] : cases) EXPECT_EQ(readable_lines(text), readable) << text;
}

class EnvLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("qv-env-" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process id may have left behind.
    fs::remove_all(root);
    fs::create_directories(root / "a" / "b");
    old_cwd = fs::current_path();
  }
  void TearDown() override {
    // Comes before the removal, so the process is not left standing in a folder that is being
    // deleted.
    fs::current_path(old_cwd);
    fs::remove_all(root);
    // Must list the variables the tests here set or load. One left behind would win over the file
    // of the next test, since variables already set are kept.
    for (const char* name : {"QV_T_ONE", "QV_T_TWO", "QV_T_THREE", "QV_T_SET", "QV_T_FOUR"}) ::unsetenv(name);
  }
  fs::path root, old_cwd;
};

TEST_F(EnvLoadTest, FindsTheNearestParentFileAndSetVariablesWin) {
  std::ofstream(root / ".env") << "QV_T_ONE=from-root\n";
  std::ofstream(root / "a" / ".env") << "QV_T_ONE=from-a\nQV_T_SET=from-file\nbroken line\nQV_T_TWO=after\n";
  ::setenv("QV_T_SET", "from-process", 1);
  fs::current_path(root / "a" / "b");

  // The search starts in b, which has no file, and ends at the one in a. The root file is not
  // merged in, so QV_T_ONE comes out as from-a.
  EXPECT_EQ(find_env_file(fs::current_path()), root / "a" / ".env");
  load_env_file();
  EXPECT_STREQ(std::getenv("QV_T_ONE"), "from-a");
  EXPECT_STREQ(std::getenv("QV_T_SET"), "from-process");
  EXPECT_EQ(std::getenv("QV_T_TWO"), nullptr);  // after the malformed line
}

TEST_F(EnvLoadTest, AnInvalidUnicodeValueInTheProcessIsReplaced) {
  // A set variable normally wins over the file, but one whose bytes are not valid UTF-8 counts as
  // unset.
  std::ofstream(root / ".env") << "QV_T_THREE=clean\n";
  ::setenv("QV_T_THREE", "\xff\xfe", 1);
  fs::current_path(root);
  load_env_file();
  EXPECT_STREQ(std::getenv("QV_T_THREE"), "clean");
}

TEST_F(EnvLoadTest, ALineThatIsNotUtf8StopsLoadingAndKeepsTheLinesBefore) {
  std::ofstream(root / ".env") << "QV_T_ONE=before\nQV_T_TWO=\xff\xfe\nQV_T_FOUR=after\n";
  fs::current_path(root);
  load_env_file();
  EXPECT_STREQ(std::getenv("QV_T_ONE"), "before");
  EXPECT_EQ(std::getenv("QV_T_TWO"), nullptr);
  EXPECT_EQ(std::getenv("QV_T_FOUR"), nullptr);
}

TEST_F(EnvLoadTest, AFileLargerThanItsBoundIsIgnoredWhole) {
  {
    std::ofstream file(root / ".env", std::ios::binary);
    // The variable comes first, so reading only the part of the file within the bound would still
    // set it and fail the check.
    file << "QV_T_ONE=too-big\n";
    const std::string comment = "#" + std::string(1023, '-') + "\n";
    // Keeps adding 1025-byte comment lines until the count passes the bound, so the file ends up
    // larger than it.
    for (std::size_t written = 0; written <= kMaxEnvFileBytes; written += comment.size()) file << comment;
  }
  fs::current_path(root);
  load_env_file();
  EXPECT_EQ(std::getenv("QV_T_ONE"), nullptr);

  // At the bound it is read as usual.
  {
    std::ofstream file(root / ".env", std::ios::binary | std::ios::trunc);
    const std::string line = "QV_T_ONE=fits\n";
    // The line takes 14 bytes and the final newline one, so the filler is the bound less 15 and
    // the file is exactly at the bound. The filler is one long comment.
    file << line << std::string(kMaxEnvFileBytes - line.size() - 1, '#') << "\n";
  }
  ASSERT_EQ(fs::file_size(root / ".env"), kMaxEnvFileBytes);
  load_env_file();
  EXPECT_STREQ(std::getenv("QV_T_ONE"), "fits");
}

TEST_F(EnvLoadTest, NoFileAnywhereChangesNothing) {
  fs::current_path(root / "a" / "b");
  // /tmp and / normally hold no .env; if a machine has one, this case says nothing.
  if (find_env_file(fs::current_path())) GTEST_SKIP() << "a parent folder of the temp dir has a .env";
  load_env_file();
  EXPECT_EQ(std::getenv("QV_T_ONE"), nullptr);
}

}  // namespace
}  // namespace qv
