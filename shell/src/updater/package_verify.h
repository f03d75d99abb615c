// Signature check of a downloaded update package.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace qv::updater {

// The key line of a minisign public key file given as base64 of the whole file (comment
// line + key line), as the build setting holds it.
Result<std::string, std::string> public_key_line_from_file_base64(std::string_view key_file_base64);

// Whether the updater key can verify any package at all, judged before anything is
// downloaded; the error says why not.
Result<void, std::string> check_updater_public_key(std::string_view key_file_base64);

// Verifies `package` against `signature_base64` (base64 of a .minisig file) and the updater
// key (base64 of a minisign public key file). The error says why it was refused.
Result<void, std::string> verify_package_signature(const std::filesystem::path& package,
                                                   std::string_view signature_base64,
                                                   std::string_view key_file_base64);

}  // namespace qv::updater
