// Test fixture pieces for the updater: temporary folders, the fake download host
// (testing/update_host.py) and minisign key pairs made with the minisign CLI.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

extern char** environ;

namespace qv::testing {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string base64(const std::string& bytes) {
  if (sodium_init() < 0) throw std::runtime_error("sodium_init");
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

inline void shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("command failed: " + command);
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "qv-updater-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A minisign key pair without a password.
struct MinisignKeys {
  fs::path public_key, secret_key;

  static MinisignKeys create(const fs::path& dir, const std::string& name) {
    MinisignKeys keys{dir / (name + ".pub"), dir / (name + ".key")};
    shell("minisign -G -W -p '" + keys.public_key.string() + "' -s '" + keys.secret_key.string() + "' >/dev/null 2>&1");
    return keys;
  }
  // base64 of the whole public key file, as the build setting holds it.
  std::string public_key_file_base64() const { return base64(read_file(public_key)); }
  // base64 of the .minisig file for `file`; legacy makes the older, non-prehashed form.
  std::string sign_base64(const fs::path& file, bool legacy = false) const {
    const fs::path signature = file.string() + ".minisig";
    fs::remove(signature);
    shell(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s '" + secret_key.string() + "' -m '" +
          file.string() + "' >/dev/null 2>&1");
    return base64(read_file(signature));
  }
};

// The fake download host serving the files under `root`; stopped with the object.
class UpdateHost {
 public:
  explicit UpdateHost(const fs::path& root) {
    int to_child[2], from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    const std::string script = std::string(QV_TESTING_DIR) + "/update_host.py";
    const std::string root_text = root.string();
    char* argv[] = {const_cast<char*>("python3"), const_cast<char*>(script.c_str()),
                    const_cast<char*>(root_text.c_str()), nullptr};
    const int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    stdin_fd_ = to_child[1];
    if (rc != 0) throw std::runtime_error("cannot start update_host.py");
    std::string line;
    char c;
    while (::read(from_child[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(from_child[0]);
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) throw std::runtime_error("update_host.py printed no port");
  }
  ~UpdateHost() {
    ::close(stdin_fd_);
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  UpdateHost(const UpdateHost&) = delete;
  UpdateHost& operator=(const UpdateHost&) = delete;

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int port_ = 0;
};

}  // namespace qv::testing
