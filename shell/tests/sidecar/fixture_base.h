// Test fixtures for the engine: a base folder laid out like the real one whose
// "python.exe" runs the fixture sidecar (testing/sidecar), an install folder with its
// version stamp, and readers for what the fixture sidecar recorded about its start.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/test_files.h"

namespace qv::testing {

namespace fs = std::filesystem;

inline const char* kFixtureModelName = "kelvorane--koelectra-base-klue-ner";

// Lays out a base of `version` in `dir`: base-version.txt, the launcher "python.exe",
// jre/bin and the model folder. `sidecar_settings` (JSON text) goes to
// fixture-sidecar.json, which the fixture sidecar reads on every request.
inline void make_fixture_base(const fs::path& dir, const std::string& version,
                              const std::optional<std::string>& sidecar_settings = std::nullopt) {
  fs::create_directories(dir / "jre" / "bin");
  fs::create_directories(dir / "models" / kFixtureModelName);
  write_file(dir / "base-version.txt", version + "\n");
  write_file(dir / "models" / kFixtureModelName / "config.json", "{\"model_type\":\"fixture\"}\n");
  const std::string modules = std::string(QV_TESTING_DIR) + "/sidecar";
  write_file(dir / "python.exe",
             "#!/bin/sh\n"
             "# Fixture engine launcher: records how it was started, then runs the fixture sidecar.\n"
             "here=$(cd \"$(dirname \"$0\")\" && pwd)\n"
             "mkdir -p \"$here/records\"\n"
             "printf '%s\\0' \"$0\" \"$@\" > \"$here/records/$$.argv\"\n"
             "env -0 > \"$here/records/$$.env\"\n"
             "py=/usr/bin/python3; [ -x \"$py\" ] || py=python3\n"
             "PYTHONPATH='" + modules + "' exec \"$py\" \"$@\"\n");
  fs::permissions(dir / "python.exe", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
  if (sidecar_settings) write_file(dir / "fixture-sidecar.json", *sidecar_settings);
}

// An install folder whose "sidecar" folder holds the required-version stamp.
inline void make_resource_dir(const fs::path& dir, const std::string& stamp_text) {
  write_file(dir / "sidecar" / "required-base-version.txt", stamp_text);
}

inline std::vector<std::string> split_nul(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\0', start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

// What one start of the fixture launcher recorded.
struct LaunchRecord {
  pid_t pid = 0;
  std::vector<std::string> argv;  // the program first
  std::map<std::string, std::string> env;
};

inline std::vector<LaunchRecord> launch_records(const fs::path& base) {
  std::vector<LaunchRecord> records;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(base / "records", error)) {
    if (entry.path().extension() != ".argv") continue;
    LaunchRecord record;
    record.pid = static_cast<pid_t>(std::stol(entry.path().stem().string()));
    record.argv = split_nul(read_file(entry.path()));
    for (const auto& line : split_nul(read_file(base / "records" / (entry.path().stem().string() + ".env")))) {
      const auto equals = line.find('=');
      if (equals != std::string::npos) record.env[line.substr(0, equals)] = line.substr(equals + 1);
    }
    records.push_back(std::move(record));
  }
  return records;
}

// Polls `done` every 20 ms until it holds or `limit` has passed; returns its last value.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// True while `pid` exists and is not a zombie.
inline bool process_running(pid_t pid) {
  std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat_file, line)) return false;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

}  // namespace qv::testing
