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

#include "support/minisign_keys.h"
#include "support/python_server.h"
#include "support/test_files.h"

namespace qv::testing {

namespace fs = std::filesystem;

inline void shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("command failed: " + command);
}

// The fake download host serving the files under `root`; stopped with the object.
class UpdateHost {
 public:
  explicit UpdateHost(const fs::path& root) : server_("update_host.py", {root.string()}) {}
  UpdateHost(const UpdateHost&) = delete;
  UpdateHost& operator=(const UpdateHost&) = delete;

  std::string url(const std::string& path) const { return server_.url(path); }

 private:
  PythonServer server_;
};

}  // namespace qv::testing
