/*
 * Turns the base64 inputs into the plain minisign texts that the shared archive verifier reads,
 * and leaves the cryptography to that verifier. Both public checks take the key through the same
 * extraction step, so a key file that the early check refuses for its form is refused by the
 * package check with the same message.
 */
#include "updater/package_verify.h"

#include <sodium.h>

#include <optional>
#include <vector>

#include "sidecar/bootstrap/base_verify.h"

namespace qv::updater {
namespace {

std::optional<std::string> decode_base64(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  // Base64 never decodes to more bytes than its text has characters, so a buffer of the text's
  // size is enough: 8 characters give at most 6 bytes.
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  // sodium_init returns 1 when the library is already set up, so only a negative result is a
  // failure. With no end pointer passed, leftover characters that are not base64 fail the whole
  // decode.
  if (sodium_init() < 0 ||
      sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

}  // namespace

Result<std::string, std::string> public_key_line_from_file_base64(std::string_view key_file_base64) {
  const auto file = decode_base64(key_file_base64);
  if (!file) return fail(std::string("the updater public key is not base64"));
  // A comment line, then the key line; a final line end is optional.
  std::string_view text = *file;
  const auto first_end = text.find('\n');
  // npos has to be refused before first_end + 1 is used below: it would wrap to 0 and take the
  // comment line as the key.
  if (!text.starts_with("untrusted comment:") || first_end == std::string_view::npos) {
    return fail(std::string("the updater public key is not a minisign public key file"));
  }
  std::string_view key_line = text.substr(first_end + 1);
  while (!key_line.empty() && (key_line.back() == '\n' || key_line.back() == '\r')) key_line.remove_suffix(1);
  // A line end still inside after the trimming means a third line, which is refused rather than
  // ignored.
  if (key_line.empty() || key_line.find('\n') != std::string_view::npos) {
    return fail(std::string("the updater public key is not a minisign public key file"));
  }
  return std::string(key_line);
}

Result<void, std::string> check_updater_public_key(std::string_view key_file_base64) {
  auto key_line = public_key_line_from_file_base64(key_file_base64);
  if (!key_line) return fail(std::move(key_line).error());
  if (auto key = parse_minisign_public_key(*key_line); !key) {
    return fail("the updater public key cannot be read: " + std::move(key).error());
  }
  return {};
}

Result<void, std::string> verify_package_signature(const std::filesystem::path& package,
                                                   std::string_view signature_base64,
                                                   std::string_view key_file_base64) {
  auto key_line = public_key_line_from_file_base64(key_file_base64);
  if (!key_line) return fail(std::move(key_line).error());
  const auto signature_text = decode_base64(signature_base64);
  if (!signature_text) return fail(std::string("the signature is not base64"));
  // The same strict verifier as the processing engine's archives: prehashed signatures
  // only, key id checked, the trusted comment's global signature checked.
  auto verified = verify_archive_signature(package, *signature_text, *key_line);
  if (!verified) return fail(std::move(verified).error().message);
  return {};
}

}  // namespace qv::updater
