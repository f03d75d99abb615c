// The minisign readers: the public key line, the signature file, the updater's key file and
// the whole signature check of a small signed package. What they accept must read back the
// same when written out again.
#include <sodium.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_check.h"
#include "sidecar/bootstrap/base_verify.h"
#include "updater/package_verify.h"

namespace {

namespace fs = std::filesystem;

// The key that signed the package of the seed corpus (minisign -G), and the package's bytes.
constexpr std::string_view kPublicKey = "RWS0ufBxfvkQ1ioGPjfeSlFQ3vHN1X1K6V3SZvWERbcdr8EsTde8vnwj";
constexpr std::string_view kPackageBytes = "signed package bytes\n";

fs::path g_package;

std::string base64(std::string_view bytes) {
  std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);
  return text;
}

template <std::size_t N>
std::string_view bytes_of(const std::array<std::uint8_t, N>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), N};
}

std::string key_line(const qv::MinisignPublicKey& key) {
  return base64("Ed" + std::string(bytes_of(key.key_id)) + std::string(bytes_of(key.key)));
}

// CRLF after the trusted comment: a reader drops one CR per line, so a comment that itself
// ends in CR keeps it.
std::string signature_file(const qv::MinisignSignature& sig) {
  const std::string algorithm = sig.prehashed ? "ED" : "Ed";
  return "untrusted comment: written again\n" +
         base64(algorithm + std::string(bytes_of(sig.key_id)) + std::string(bytes_of(sig.signature))) +
         "\ntrusted comment: " + sig.trusted_comment + "\r\n" + base64(bytes_of(sig.global_signature)) + "\n";
}

void check_public_key(std::string_view text) {
  auto key = qv::parse_minisign_public_key(text);
  if (!key) return;
  auto again = qv::parse_minisign_public_key(key_line(*key));
  FUZZ_CHECK(again && again->key_id == key->key_id && again->key == key->key);
}

void check_signature(std::string_view text) {
  auto sig = qv::parse_minisign_signature(text);
  if (!sig) return;
  FUZZ_CHECK(sig->trusted_comment.find('\n') == std::string::npos);
  auto again = qv::parse_minisign_signature(signature_file(*sig));
  FUZZ_CHECK(again);
  FUZZ_CHECK(again->key_id == sig->key_id && again->prehashed == sig->prehashed);
  FUZZ_CHECK(again->signature == sig->signature && again->global_signature == sig->global_signature);
  FUZZ_CHECK(again->trusted_comment == sig->trusted_comment);
}

void check_key_file(std::string_view text) {
  auto line = qv::updater::public_key_line_from_file_base64(text);
  if (!line) return;
  FUZZ_CHECK(line->find('\n') == std::string::npos && !line->empty());
  auto again = qv::updater::public_key_line_from_file_base64(base64("untrusted comment: again\n" + *line + "\n"));
  FUZZ_CHECK(again && *again == *line);
}

void check_package_signature(std::string_view text) {
  const auto verified = qv::verify_archive_signature(g_package, text, kPublicKey);
  // The updater's road (base64 of the file, key file) decides the same way.
  const auto key_file = base64("untrusted comment: minisign public key\n" + std::string(kPublicKey) + "\n");
  const auto package = qv::updater::verify_package_signature(g_package, base64(text), key_file);
  FUZZ_CHECK(verified.ok() == package.ok());
  if (!verified) {
    FUZZ_CHECK(verified.error().code == "BASE_VERIFY_FAILED" && !verified.error().retryable);
    return;
  }
  // Accepted: a prehashed signature by the pinned key, and it verifies again when rewritten.
  const auto sig = qv::parse_minisign_signature(text);
  const auto key = qv::parse_minisign_public_key(kPublicKey);
  FUZZ_CHECK(sig && key && sig->prehashed && sig->key_id == key->key_id);
  FUZZ_CHECK(qv::verify_archive_signature(g_package, signature_file(*sig), kPublicKey).ok());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (sodium_init() < 0) std::abort();
  g_package = fs::temp_directory_path() / ("qv-fuzz-package-" + std::to_string(::getpid()) + ".bin");
  std::ofstream(g_package, std::ios::binary) << kPackageBytes;
  std::atexit([] {
    std::error_code ignored;
    fs::remove(g_package, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = qv::fuzz::as_text(data, size);
  check_public_key(text);
  check_signature(text);
  check_key_file(text);
  check_package_signature(text);
  return 0;
}
