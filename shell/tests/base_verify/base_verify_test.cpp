/*
 * Exercises the two stages a base archive passes through: checking its minisign signature and
 * SHA-256 text, then unpacking it into a version folder. The signature tests share one archive,
 * two key pairs and three signatures made once for the suite, and write damaged copies to their
 * own temporary folders so the shared files stay intact. The extraction tests each get a fresh
 * folder and check both the returned error and what is left on disk. Error messages are mostly
 * compared in full, so a change of wording in the verifier or extractor breaks tests here.
 */
#include "sidecar/bootstrap/base_verify.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include "base_verify/archive_fixtures.h"

namespace qv {
namespace {
namespace fs = std::filesystem;
using namespace qv::testing_support;

// Prefix for signatures that parse but are refused for their key or their legacy mode. The content
// mismatches below carry kSignatureMismatch instead.
constexpr const char* kCannotStream =
    "스트리밍 검증을 시작할 수 없습니다(base 아카이브 서명은 prehashed여야 함, 04↔05 계약): ";
constexpr const char* kSignatureMismatch = "minisign 서명 검증 실패(변조·손상 의심): ";

// The length from libsodium includes the terminating NUL, which must be dropped or it would become
// part of the text. Three bytes ask for a buffer of 5 and leave 4 characters.
std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // terminating NUL
  return out;
}

// Decoded data is never longer than its base64 text, so a buffer of text.size() is enough; it is
// then cut to the length libsodium reports. The result code is not looked at, so pass only
// well-formed base64.
std::string decode64(const std::string& text) {
  std::string out(text.size(), '\0');
  size_t length = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                    &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
  out.resize(length);
  return out;
}

// Splits at line feeds and drops them. A final line without a line feed is kept, and a final line
// feed adds no empty line, so "a\nb" and "a\nb\n" both give two lines. Empty lines in the middle
// are kept.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Ends each line with a line feed, the last one too, so it restores the input of lines_of when
// that text ended with a line feed.
std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// Checks stage, code, exact message and the retry flag together. The ASSERT leaves only this
// helper, which keeps error() from being read on a success; the calling test carries on.
void expect_error(const Result<void>& result, const std::string& code, const std::string& message) {
  ASSERT_FALSE(result.ok()) << "expected " << code;
  EXPECT_EQ(result.error().stage, "base_provision");
  EXPECT_EQ(result.error().code, code);
  EXPECT_EQ(result.error().message, message);
  // A failed verification is final, while the other codes passed in here, BASE_EXTRACT_FAILED and
  // BASE_DISK_INSUFFICIENT, must be marked retryable.
  EXPECT_EQ(result.error().retryable, code != "BASE_VERIFY_FAILED");
}

// One signed archive and two key pairs for the whole suite.
class SignatureTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. Returning early without minisign leaves dir_
  // null, and SetUp reads that as the sign to skip.
  static void SetUpTestSuite() {
    if (!minisign_available()) return;
    dir_ = std::make_unique<TempDir>();
    keys_ = std::make_unique<MinisignKeys>(MinisignKeys::generate(dir_->path(), "ours"));
    other_keys_ = std::make_unique<MinisignKeys>(MinisignKeys::generate(dir_->path(), "other"));
    archive_ = dir_->path() / "sidecar-base-1.0.0.tar.gz";
    write_tar_gz(archive_, {file_entry("base-version.txt", "1.0.0\n"), file_entry("python.exe", random_bytes(300'000))});
    signature_ = keys_->sign(archive_);
    legacy_signature_ = keys_->sign(archive_, /*legacy=*/true);
    other_signature_ = other_keys_->sign(archive_);
    signature_ = keys_->sign(archive_);  // the .minisig file last written is the one kept
    digest_ = sha256_hex(read_file(archive_));
  }
  // The keys were generated inside dir_, so they are released before the folder itself.
  static void TearDownTestSuite() {
    keys_.reset();
    other_keys_.reset();
    dir_.reset();
  }
  // GTEST_SKIP in SetUp also keeps the test body from running, so the tests may use the shared
  // pointers without checking them.
  void SetUp() override {
    if (!dir_) GTEST_SKIP() << "minisign is not installed";
  }

  // Static because GoogleTest builds a new fixture object for each test. Tests must treat these as
  // read-only: a changed archive_ would no longer match the signatures and digest_ for the tests
  // that follow.
  static inline std::unique_ptr<TempDir> dir_;
  static inline std::unique_ptr<MinisignKeys> keys_;
  static inline std::unique_ptr<MinisignKeys> other_keys_;
  static inline fs::path archive_;
  static inline std::string signature_;
  static inline std::string legacy_signature_;
  static inline std::string other_signature_;
  static inline std::string digest_;
};

TEST_F(SignatureTest, AcceptsThePrehashedSignatureOfThePinnedKey) {
  EXPECT_TRUE(verify_archive_signature(archive_, signature_, keys_->public_key).ok());
  // Servers that write CRLF line ends, and a key line with surrounding white space.
  std::string crlf;
  // lines_of has removed the line feeds, so every line now ends in CR LF and the parser has to
  // drop the CR itself.
  for (const auto& line : lines_of(signature_)) crlf += line + "\r\n";
  EXPECT_TRUE(verify_archive_signature(archive_, crlf, "  " + keys_->public_key + "\n").ok());
}

TEST_F(SignatureTest, RefusesACorruptedArchive) {
  TempDir work;
  std::string bytes = read_file(archive_);
  // Flipping one bit keeps the size, and the signature text still parses and names the right key.
  // The failure can therefore come only from the archive's content.
  bytes[bytes.size() / 2] ^= 0x01;
  write_file(work / "corrupt.tar.gz", bytes);
  expect_error(verify_archive_signature(work / "corrupt.tar.gz", signature_, keys_->public_key),
               "BASE_VERIFY_FAILED", std::string(kSignatureMismatch) + "The signature verification failed");
}

TEST_F(SignatureTest, RefusesAnAlteredTrustedComment) {
  auto lines = lines_of(signature_);
  // Index 2 is the trusted comment, which the global signature on the next line covers. The
  // archive and its own signature are untouched, so this fails only if the global signature is
  // really checked.
  lines[2] = "trusted comment: timestamp:0\tfile:other.tar.gz";
  expect_error(verify_archive_signature(archive_, join_lines(lines), keys_->public_key), "BASE_VERIFY_FAILED",
               std::string(kSignatureMismatch) + "The signature verification failed");
}

// The signature is valid for this very archive but carries the other key's id. It is refused with
// the kCannotStream prefix, not as a content mismatch.
TEST_F(SignatureTest, RefusesASignatureOfAnotherKey) {
  expect_error(verify_archive_signature(archive_, other_signature_, keys_->public_key), "BASE_VERIFY_FAILED",
               std::string(kCannotStream) + "The signature was created with a different key than the one provided");
}

TEST_F(SignatureTest, RefusesALegacySignature) {
  // Proves the premise first: the signature bytes start with the algorithm, "Ed" for legacy and
  // "ED" for prehashed. If the tool had written a prehashed signature, the refusal below would
  // test nothing.
  ASSERT_EQ(decode64(lines_of(legacy_signature_)[1]).substr(0, 2), "Ed");
  expect_error(verify_archive_signature(archive_, legacy_signature_, keys_->public_key), "BASE_VERIFY_FAILED",
               std::string(kCannotStream) + "StreamVerifier only supports non-legacy mode signatures");
}

TEST_F(SignatureTest, MalformedSignatureTexts) {
  const auto lines = lines_of(signature_);
  // The decoded signature line is 74 bytes: 2 for the algorithm, 8 for the key id and 64 for the
  // signature. The cases below cut it to 73 or replace the first two.
  const std::string raw = decode64(lines[1]);
  // Swaps one line of the valid text and leaves the rest, so each case has a single defect. Index
  // 0 is the untrusted comment, 1 the signature, 2 the trusted comment and 3 the global signature.
  auto with_line = [&](std::size_t index, std::string replacement) {
    auto copy = lines;
    copy[index] = std::move(replacement);
    return join_lines(copy);
  };
  const std::string invalid = "서명 파일 파싱 실패: Invalid encoding in minisign data";
  const std::string unsupported =
      "서명 파일 파싱 실패: This signature algorithm is not supported by this implementation";
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  // The cases sit just past a limit: three or five lines where four are needed, 73 bytes for 74,
  // 65 bytes for 64. The "!!!!" case keeps the line length and breaks only the alphabet. "Xx" has
  // the right length and decodes, so it must reach the algorithm check and give the other message.
  const std::vector<Case> cases = {
      {"empty", "", invalid},
      {"not minisign", "<html>404</html>\n", invalid},
      {"three lines", join_lines({lines[0], lines[1], lines[2]}), invalid},
      {"five lines", signature_ + "extra\n", invalid},
      {"no untrusted comment prefix", with_line(0, "comment: x"), invalid},
      {"no trusted comment prefix", with_line(2, "comment: x"), invalid},
      {"signature not base64", with_line(1, "!!!!" + lines[1].substr(4)), invalid},
      {"signature too short", with_line(1, base64(raw.substr(0, 73))), invalid},
      {"global signature too long", with_line(3, base64(std::string(65, 'x'))), invalid},
      {"unknown algorithm", with_line(1, base64("Xx" + raw.substr(2))), unsupported},
  };
  for (const auto& c : cases) {
    // The checks inside expect_error report the same place for each case, so the trace is what
    // tells which one failed.
    SCOPED_TRACE(c.name);
    expect_error(verify_archive_signature(archive_, c.text, keys_->public_key), "BASE_VERIFY_FAILED", c.message);
  }
}

TEST_F(SignatureTest, MalformedPublicKeys) {
  // A public key decodes to 42 bytes, which is 56 base64 characters.
  const std::string raw = decode64(keys_->public_key);
  const std::string invalid = "pinned pubkey 파싱 실패: Invalid encoding in minisign data";
  struct Case {
    const char* name;
    std::string key;
    std::string message;
  };
  // Cutting to 55 characters breaks the base64, and one added byte makes 43. The key file fails
  // because the pinned value must be the key line alone, without the comment line above it. "XY"
  // keeps the length, so it gets as far as the algorithm check.
  const std::vector<Case> cases = {
      {"empty", "", invalid},
      {"cut short", keys_->public_key.substr(0, 55), invalid},
      {"two-line key file", read_file(keys_->public_file), invalid},
      {"43 bytes", base64(raw + "x"), invalid},
      {"unknown algorithm", base64("XY" + raw.substr(2)),
       "pinned pubkey 파싱 실패: This signature algorithm is not supported by this implementation"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_error(verify_archive_signature(archive_, signature_, c.key), "BASE_VERIFY_FAILED", c.message);
  }
}

// A file that cannot be opened says nothing about its signature, so the code is
// BASE_EXTRACT_FAILED, and expect_error requires that one to be retryable.
TEST_F(SignatureTest, AnArchiveThatCannotBeOpenedIsARetryableFailure) {
  expect_error(verify_archive_signature(dir_->path() / "missing.tar.gz", signature_, keys_->public_key),
               "BASE_EXTRACT_FAILED", "검증 대상 열기 실패: No such file or directory (os error 2)");
}

// The expected digest is the first word of the checksum text and is compared without regard to
// case. Unicode spaces such as U+3000 and U+00A0 separate words as well, and what follows the
// first word is ignored.
TEST_F(SignatureTest, ChecksumTokenRules) {
  std::string upper = digest_;
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(verify_archive_sha256(archive_, upper + "  sidecar-base-1.0.0.tar.gz\n").ok());
  EXPECT_TRUE(verify_archive_sha256(archive_, "\u3000\t" + digest_ + "\u00a0x").ok());

  // No token: passes without reading (the file does not even exist).
  for (const std::string text : {"", "  \n\t", "\u2003\u3000"}) {
    EXPECT_TRUE(verify_archive_sha256(dir_->path() / "missing", text).ok());
  }

  // Given in upper case to show that the message quotes the token in lower case, as "abcdef...".
  const std::string wrong = "ABCDEF" + digest_.substr(6);
  expect_error(verify_archive_sha256(archive_, wrong + " file"), "BASE_VERIFY_FAILED",
               "sha256 불일치(전송오류·손상): expected=abcdef" + digest_.substr(6) + ", got=" + digest_);
  // A token of 63 characters is not a format error; it is reported as an ordinary mismatch and
  // quoted as it stands.
  expect_error(verify_archive_sha256(archive_, digest_.substr(1)), "BASE_VERIFY_FAILED",
               "sha256 불일치(전송오류·손상): expected=" + digest_.substr(1) + ", got=" + digest_);
  // With a token present the file has to be read, so the same missing path that passed above now
  // fails.
  expect_error(verify_archive_sha256(dir_->path() / "missing", digest_), "BASE_EXTRACT_FAILED",
               "sha256 대상 열기 실패: No such file or directory (os error 2)");
}

// Runs the two separate checks as the reference and requires verify_base_archive to give the same
// result and the same error.
TEST_F(SignatureTest, OneReadVerificationGivesTheSameOutcomesInTheSameOrder) {
  TempDir work;
  std::string bytes = read_file(archive_);
  bytes[100] ^= 0x40;
  write_file(work / "corrupt.tar.gz", bytes);
  // Has the length of a real SHA-256 digest, so it fails by comparison and not for its shape.
  const std::string wrong_digest(64, '0');

  struct Case {
    const char* name;
    fs::path archive;
    std::string signature;
    // nullopt means there is no checksum file, while "\n" is a file without a token. Both leave
    // the decision to the signature alone.
    std::optional<std::string> checksum;
  };
  // In "signature checked first" both the signature and the checksum are wrong, so the case fails
  // if the combined check reports the checksum error.
  const std::vector<Case> cases = {
      {"all good", archive_, signature_, digest_ + "  f\n"},
      {"no checksum file", archive_, signature_, std::nullopt},
      {"empty checksum", archive_, signature_, "\n"},
      {"wrong checksum", archive_, signature_, wrong_digest},
      {"signature checked first", work / "corrupt.tar.gz", signature_, wrong_digest},
      {"legacy signature", archive_, legacy_signature_, digest_},
      {"missing file", work / "none", signature_, digest_},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result<void> separate = verify_archive_signature(c.archive, c.signature, keys_->public_key);
    // The checksum counts only after the signature has passed, which sets the order the combined
    // call must follow.
    if (separate.ok() && c.checksum) separate = verify_archive_sha256(c.archive, *c.checksum);
    const Result<void> combined = verify_base_archive(c.archive, c.signature, c.checksum, keys_->public_key);
    // Must be an ASSERT: the next line reads error() from both results, which needs both to have
    // failed.
    ASSERT_EQ(combined.ok(), separate.ok());
    if (!combined.ok()) EXPECT_EQ(combined.error(), separate.error());
  }
}

TEST_F(SignatureTest, AnArchiveLongerThanTheReadAheadVerifiesAndItsLastByteCounts) {
  TempDir work;
  const fs::path big = work / "big.tar.gz";
  // Random bytes hardly compress, so the archive stays close to 9 MiB.
  write_tar_gz(big, {file_entry("models/weights.bin", random_bytes(9 * 1024 * 1024, 17))});
  const std::string signature = keys_->sign(big);
  const std::string digest = sha256_hex(read_file(big));
  EXPECT_TRUE(verify_base_archive(big, signature, digest, keys_->public_key).ok());

  std::string bytes = read_file(big);
  // Changes only the final byte, so a verifier that drops the last piece of the stream would still
  // accept the file. The digest is now wrong too, yet the signature error is the one expected.
  bytes.back() ^= 0x01;
  write_file(big, bytes);
  expect_error(verify_base_archive(big, signature, digest, keys_->public_key), "BASE_VERIFY_FAILED",
               std::string(kSignatureMismatch) + "The signature verification failed");
}

// ---- extraction ----

class ExtractTest : public ::testing::Test {
 protected:
  // Not static, so each test starts with an empty folder of its own. The target is base/1.0.0, and
  // staging folders appear beside it in base.
  TempDir dir_;
  fs::path root() const { return dir_ / "base"; }
  fs::path target() const { return root() / "1.0.0"; }

  // Lists staging folders that extraction left in root(). The early return matters because
  // directory_iterator throws on a folder that does not exist.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    if (!fs::exists(root())) return names;
    for (const auto& e : fs::directory_iterator(root())) {
      const auto name = e.path().filename().string();
      if (name.find(".staging.") != std::string::npos) names.push_back(name);
    }
    return names;
  }
};

TEST_F(ExtractTest, UnpacksIntoTheVersionFolder) {
  const std::string model = random_bytes(200'000, 3);
  // There are no entries for jre, jre/bin or models/ner, so missing parent folders have to be
  // created. The link jre/lib points to ../models/ner, which resolves to models/ner inside the
  // target and is therefore allowed.
  write_tar_gz(dir_ / "a.tar.gz", {file_entry("base-version.txt", "1.0.0\n"), dir_entry("models"),
                                   file_entry("models/ner/weights.bin", model), file_entry("jre/bin/java", "#!"),
                                   symlink_entry("jre/bin/java2", "java"), symlink_entry("jre/lib", "../models/ner"),
                                   hardlink_entry("python.exe", "jre/bin/java")});
  ASSERT_TRUE(extract_base_archive(dir_ / "a.tar.gz", target()).ok());
  EXPECT_EQ(read_file(target() / "base-version.txt"), "1.0.0\n");
  EXPECT_EQ(read_file(target() / "models/ner/weights.bin"), model);
  EXPECT_EQ(read_file(target() / "jre/bin/java2"), "#!");
  EXPECT_EQ(read_file(target() / "jre/lib/weights.bin"), model);
  EXPECT_EQ(read_file(target() / "python.exe"), "#!");
  EXPECT_EQ(fs::last_write_time(target() / "base-version.txt"),
            fs::last_write_time(target() / "jre/bin/java"));  // both from the archive
  struct stat st {};
  ASSERT_EQ(::stat((target() / "base-version.txt").c_str(), &st), 0);
  // The modification time must come from the tar entry, not from the moment of unpacking.
  EXPECT_EQ(st.st_mtime, 1'600'000'000);
  EXPECT_TRUE(fs::exists(dir_ / "a.tar.gz"));
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(ExtractTest, ReplacesAStaleVersionFolderAsAWhole) {
  // This file is not in the archive, so it disappears only if the whole folder is replaced;
  // unpacking over the old one would keep it.
  write_file(target() / "old-only.txt", "stale");
  write_file(target() / "base-version.txt", "0.9\n");
  // Names that start with "./" and an entry for the root itself, here after a file, must be
  // accepted.
  write_tar_gz(dir_ / "a.tar.gz", {file_entry("./base-version.txt", "1.0.0\n"), dir_entry("./")});
  ASSERT_TRUE(extract_base_archive(dir_ / "a.tar.gz", target()).ok());
  EXPECT_FALSE(fs::exists(target() / "old-only.txt"));
  EXPECT_EQ(read_file(target() / "base-version.txt"), "1.0.0\n");
}

TEST_F(ExtractTest, RemovesALeftoverStagingFolderOfTheSameName) {
  fs::create_directories(root());
  // Builds the very name the next extraction will use. Asking for the counter again below gives
  // the same number, so reading it does not advance it. For process 4242 and counter 7 the name is
  // ".1.0.0.staging.4242.7".
  const fs::path leftover = staging_dir_for(target(), next_staging_counter());
  EXPECT_EQ(leftover.filename().string(),
            ".1.0.0.staging." + std::to_string(::getpid()) + "." + std::to_string(next_staging_counter()));
  // If the old folder were reused as it is, this file would be moved into the target along with
  // the new content.
  write_file(leftover / "junk.bin", "junk");
  write_tar_gz(dir_ / "a.tar.gz", {file_entry("base-version.txt", "1.0.0\n")});
  ASSERT_TRUE(extract_base_archive(dir_ / "a.tar.gz", target()).ok());
  EXPECT_FALSE(fs::exists(target() / "junk.bin"));
  EXPECT_FALSE(fs::exists(leftover));
}

// Each archive must be refused as a whole, with nothing written outside, the earlier install
// intact and no staging folder left.
TEST_F(ExtractTest, HostileArchivesFailWithoutWritingOutside) {
  struct Case {
    const char* name;
    std::vector<TarEntry> entries;
  };
  // "d/self/../../escaped" looks harmless as text, since the names cancel out to "escaped". But
  // d/self is a link to d, so the first ".." reaches the root and the second leaves it. In "hard
  // link to a symlink", "../x" stays inside while the link lies in a, but points outside once the
  // same link is also named at the root.
  const std::vector<Case> cases = {
      {"dot-dot path", {file_entry("ok.txt", "x"), file_entry("../escaped", "evil")}},
      {"dot-dot inside path", {file_entry("a/../../escaped", "evil")}},
      {"absolute path", {file_entry((dir_ / "escaped").string(), "evil")}},
      {"absolute symlink", {symlink_entry("link", (dir_ / "escaped").string())}},
      {"symlink climbing out", {symlink_entry("link", "../../escaped")}},
      {"symlink through a name and up", {dir_entry("d"), symlink_entry("d/self", "."), symlink_entry("x", "d/self/../../escaped")}},
      {"file through a symlink", {dir_entry("sub"), symlink_entry("link", "sub"), file_entry("link/escaped", "evil")}},
      {"hard link outside", {hardlink_entry("h", "../escaped-target")}},
      {"hard link absolute", {hardlink_entry("h", (dir_ / "escaped-target").string())}},
      {"hard link to a symlink", {dir_entry("a"), symlink_entry("a/up", "../x"), hardlink_entry("moved", "a/up")}},
      {"fifo", {fifo_entry("pipe")}},
  };
  // Exists so that the absolute hard link has a real target; its refusal cannot be put down to a
  // missing file.
  write_file(dir_ / "escaped-target", "outside");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(target() / "keep.txt", "previous install");
    write_tar_gz(dir_ / "hostile.tar.gz", c.entries);
    const auto result = extract_base_archive(dir_ / "hostile.tar.gz", target());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, "BASE_EXTRACT_FAILED");
    EXPECT_TRUE(result.error().message.starts_with("아카이브 압축 해제 실패: ")) << result.error().message;
    // From a staging folder in base, "../../escaped" is exactly this path.
    EXPECT_FALSE(fs::exists(dir_ / "escaped"));
    EXPECT_FALSE(fs::exists(root().parent_path().parent_path() / "escaped"));
    EXPECT_EQ(read_file(dir_ / "escaped-target"), "outside");
    EXPECT_EQ(read_file(target() / "keep.txt"), "previous install");  // failures before the swap keep it
    EXPECT_TRUE(leftovers().empty());
  }
}

TEST_F(ExtractTest, CorruptedOrMissingArchive) {
  write_tar_gz(dir_ / "a.tar.gz", {file_entry("python.exe", random_bytes(500'000))});
  std::string bytes = read_file(dir_ / "a.tar.gz");
  // Half an archive starts with a valid gzip header and then ends early, while the junk file fails
  // from its first bytes.
  write_file(dir_ / "cut.tar.gz", bytes.substr(0, bytes.size() / 2));
  write_file(dir_ / "junk.tar.gz", "not an archive at all");

  for (const char* name : {"cut.tar.gz", "junk.tar.gz"}) {
    SCOPED_TRACE(name);
    const auto result = extract_base_archive(dir_ / name, target());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, "BASE_EXTRACT_FAILED");
    EXPECT_TRUE(result.error().message.starts_with("아카이브 압축 해제 실패: ")) << result.error().message;
    EXPECT_TRUE(leftovers().empty());
    // There was no earlier install, so a failed run must not create the version folder either.
    EXPECT_FALSE(fs::exists(target()));
  }
  expect_error(extract_base_archive(dir_ / "none.tar.gz", target()), "BASE_EXTRACT_FAILED",
               "아카이브 열기 실패: No such file or directory (os error 2)");
  // The staging folder goes beside the target, so a bare name without a parent path is rejected.
  expect_error(extract_base_archive(dir_ / "a.tar.gz", "1.0.0"), "BASE_EXTRACT_FAILED",
               "target_dir에 부모 경로가 없습니다: 1.0.0");
}

TEST_F(ExtractTest, UnpacksEveryUsualShapeOfTheCompressedStream) {
  // Larger than the ring between the decompressing thread and the tar reader.
  const std::string model = random_bytes(6 * 1024 * 1024, 21);
  std::vector<TarEntry> entries = {file_entry("base-version.txt", "1.0.0\n"), file_entry("models/weights.bin", model)};
  // Sizes run from 0 bytes for m0 to 299 * 37 = 11,063 for m299, which covers an empty file and
  // many sizes that are no multiple of a tar block. The index is also the seed, so the check below
  // can generate the same bytes again.
  for (int i = 0; i < 300; ++i) entries.push_back(file_entry("lib/m" + std::to_string(i) + ".py", random_bytes(i * 37, i)));
  write_tar_gz(dir_ / "a.tar.gz", entries);
  const std::string gz = shell_quote((dir_ / "a.tar.gz").string());
  const std::string tar = shell_quote((dir_ / "a.tar").string());
  // Grouped, so that run_quiet's own redirection does not take the output away from the file.
  ASSERT_EQ(run_quiet("(gzip -dc " + gz + " > " + tar + ")"), 0);
  // tail counts bytes from one, so +3000001 continues right after the 3,000,000 bytes head has
  // taken and nothing is lost or doubled.
  const std::string two = shell_quote((dir_ / "two.tar.gz").string());
  // Two gzip members one after the other, split inside the big file (as pigz --independent
  // or a concatenation writes them).
  ASSERT_EQ(run_quiet("(head -c 3000000 " + tar + " | gzip > " + two + " && tail -c +3000001 " + tar + " | gzip >> " + two + ")"), 0);
  // Zero padding and stray bytes after the gzip data must not make a complete archive fail.
  write_file(dir_ / "trailing.tar.gz", read_file(dir_ / "a.tar.gz") + std::string(1000, '\0') + "junk");

  // The last name is a plain tar, so uncompressed input has to work as well. Each turn replaces
  // the folder unpacked by the one before.
  for (const char* name : {"a.tar.gz", "two.tar.gz", "trailing.tar.gz", "a.tar"}) {
    SCOPED_TRACE(name);
    const auto result = extract_base_archive(dir_ / name, target());
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(read_file(target() / "models/weights.bin"), model);
    EXPECT_EQ(read_file(target() / "lib/m299.py"), random_bytes(299 * 37, 299));
    EXPECT_TRUE(leftovers().empty());
  }
}

TEST_F(ExtractTest, CorruptedCompressedDataIsRefused) {
  std::string text;
  // Text that compresses well, unlike the random data used elsewhere; the multiplication and
  // remainder vary the number from line to line.
  for (int i = 0; text.size() < 400'000; ++i) text += "line " + std::to_string(i * 7919 % 100'003) + " of the vocabulary\n";
  write_tar_gz(dir_ / "a.tar.gz", {file_entry("models/vocab.txt", text), file_entry("base-version.txt", "1.0.0\n")});
  std::string bytes = read_file(dir_ / "a.tar.gz");
  // XOR with a value other than zero changes each of the 64 bytes for certain, a third of the way
  // into the file.
  for (std::size_t i = bytes.size() / 3; i < bytes.size() / 3 + 64; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
  write_file(dir_ / "corrupt.tar.gz", bytes);
  const auto result = extract_base_archive(dir_ / "corrupt.tar.gz", target());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().code, "BASE_EXTRACT_FAILED");
  // The message must name the gzip layer, so the damage has to be reported by the decompressor and
  // not as a broken tar.
  EXPECT_TRUE(result.error().message.starts_with("아카이브 압축 해제 실패: gzip decompression failed: "))
      << result.error().message;
  EXPECT_TRUE(leftovers().empty());
  EXPECT_FALSE(fs::exists(target()));
}

TEST_F(ExtractTest, AFullDiskIsReportedAsInsufficientSpace) {
  SmallTmpfs small(20);
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  // The archive lies outside the small file system, so only the unpacked files use up its space,
  // and 30,000,000 bytes do not fit.
  write_tar_gz(dir_ / "big.tar.gz", {file_entry("base-version.txt", "1.0.0\n"),
                                     file_entry("models/weights.bin", random_bytes(30'000'000, 11))});
  const fs::path target = small.path() / "base" / "1.0.0";
  expect_error(extract_base_archive(dir_ / "big.tar.gz", target), "BASE_DISK_INSUFFICIENT",
               "아카이브 압축 해제 중 디스크 공간이 부족합니다: No space left on device (os error 28)");
  EXPECT_FALSE(fs::exists(target));
  // Any entry still in base is a failure, whatever its name, which is stricter than leftovers().
  for (const auto& e : fs::directory_iterator(small.path() / "base")) ADD_FAILURE() << "left behind: " << e.path();
}

}  // namespace
}  // namespace qv
