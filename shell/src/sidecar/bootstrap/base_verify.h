// Verification of the base archive (minisign signature, optional SHA-256) and its
// extraction into a staging folder that is renamed into place.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace qv {

// Whether `public_key` can verify any archive at all, judged before anything is downloaded:
// BASE_KEY_MISSING when the build has no key (empty or blank) or one that does not parse
// (with the text the signature check would give), so that it is not taken for a bad download.
Result<void> check_base_public_key(std::string_view public_key);

// Signature check against the pinned minisign public key (base64 line). Prehashed
// (BLAKE2b-512) signatures only; legacy ones are refused.
Result<void> verify_archive_signature(const std::filesystem::path& archive, std::string_view signature_text,
                                      std::string_view public_key);

// Compares the file's SHA-256 with the first white-space-separated token of
// `checksum_text`; succeeds without reading when there is no token.
Result<void> verify_archive_sha256(const std::filesystem::path& archive, std::string_view checksum_text);

// Both checks with one read of the file: the same errors, in the same order, as
// verify_archive_signature followed (when `checksum_text` is set) by verify_archive_sha256.
Result<void> verify_base_archive(const std::filesystem::path& archive, std::string_view signature_text,
                                 const std::optional<std::string>& checksum_text, std::string_view public_key);

// Unpacks the gzip+tar archive into a staging folder beside `target_dir`, then renames it
// to `target_dir` (replacing an existing one). Leaves the archive in place.
Result<void> extract_base_archive(const std::filesystem::path& archive, const std::filesystem::path& target_dir);

// Staging folder of an extraction: ".{name}.staging.{pid}.{counter}" beside the target.
std::filesystem::path staging_dir_for(const std::filesystem::path& target_dir, std::uint64_t counter);
// The counter value the next extraction will take.
std::uint64_t next_staging_counter();

// ---- minisign parsing, exposed for tests ----

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED"; legacy "Ed" signs the whole file
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// Errors are the verifier's own texts ("Invalid encoding in minisign data", …).
Result<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text);
Result<MinisignSignature, std::string> parse_minisign_signature(std::string_view text);

}  // namespace qv
