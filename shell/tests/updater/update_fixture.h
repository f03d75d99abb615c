// Test fixture pieces for the updater: temporary folders, the fake download host
// (testing/update_host.py) and minisign key pairs made with the minisign CLI.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/minisign_keys.h"
#include "support/python_server.h"
#include "support/test_files.h"

namespace qv::testing {

namespace fs = std::filesystem;

inline void shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("command failed: " + command);
}

// The fake download host serving the files under `root`; stopped with the object. With a
// `request_log`, it notes the path of every request there.
class UpdateHost {
 public:
  explicit UpdateHost(const fs::path& root, fs::path request_log = {})
      : log_(std::move(request_log)), server_("update_host.py", host_args(root, log_)) {}
  UpdateHost(const UpdateHost&) = delete;
  UpdateHost& operator=(const UpdateHost&) = delete;

  std::string url(const std::string& path) const { return server_.url(path); }

  // How many requests asked for `path` so far.
  int requests_for(const std::string& path) const {
    std::ifstream in(log_);
    int count = 0;
    for (std::string line; std::getline(in, line);) count += line == path ? 1 : 0;
    return count;
  }

 private:
  static std::vector<std::string> host_args(const fs::path& root, const fs::path& log) {
    if (log.empty()) return {root.string()};
    return {root.string(), "--log", log.string()};
  }

  fs::path log_;
  PythonServer server_;
};

}  // namespace qv::testing
