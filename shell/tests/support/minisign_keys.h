// Minisign key pairs and signatures made with the minisign CLI at test time.
#pragma once

#include <sodium.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "support/test_files.h"

namespace qv::testing {

inline std::string base64(const std::string& bytes) {
  if (sodium_init() < 0) throw std::runtime_error("sodium_init");
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// A key pair without a password.
struct MinisignKeys {
  fs::path public_file;
  fs::path secret_file;
  std::string public_key;  // the key line (base64), as the base's build setting holds it

  static MinisignKeys generate(const fs::path& dir, const std::string& name) {
    MinisignKeys keys{dir / (name + ".pub"), dir / (name + ".key"), {}};
    fs::create_directories(dir);
    run("minisign -G -W -f -p " + shell_quote(keys.public_file) + " -s " + shell_quote(keys.secret_file));
    const std::string text = read_file(keys.public_file);
    const auto start = text.find('\n') + 1;  // after the untrusted comment
    keys.public_key = text.substr(start, text.find('\n', start) - start);
    return keys;
  }

  // Signs `file` into "<file>.minisig" (prehashed unless `legacy`) and gives its text.
  std::string sign(const fs::path& file, bool legacy = false, const std::string& trusted_comment = "") const {
    const fs::path signature = fs::path(file.string() + ".minisig");
    fs::remove(signature);
    std::string command = "minisign -S -s " + shell_quote(secret_file) + " -m " + shell_quote(file) + " -x " +
                          shell_quote(signature);
    if (legacy) command += " -l";
    if (!trusted_comment.empty()) command += " -t " + shell_quote(trusted_comment);
    run(command);
    return read_file(signature);
  }

  // base64 of the whole public key file, as the updater's build setting holds it.
  std::string public_key_file_base64() const { return base64(read_file(public_file)); }
  // base64 of the signature file, as a release manifest carries it.
  std::string sign_base64(const fs::path& file, bool legacy = false) const { return base64(sign(file, legacy)); }

 private:
  static void run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
      throw std::runtime_error("command failed: " + command);
    }
  }
};

}  // namespace qv::testing
