// Runs testing/download_host.py on a free loopback port for the duration of a test suite.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/http_client.h"
#include "lib/json.h"

extern char** environ;

namespace qv::testing_support {

class DownloadHost {
 public:
  explicit DownloadHost(const std::filesystem::path& root) {
    const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    const std::string script = std::string(QV_TESTING_DIR) + "/download_host.py";
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> args = {python, script, "--root", root.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, python.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
      ::close(out[0]);
      throw std::runtime_error("cannot start the download host");
    }
    std::string line;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    if (line.empty()) throw std::runtime_error("download host printed no port");
    port_ = std::stoi(line);
  }
  ~DownloadHost() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  DownloadHost(const DownloadHost&) = delete;
  DownloadHost& operator=(const DownloadHost&) = delete;

  std::string url(const std::string& path = "") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int port() const { return port_; }

  // Sets switches (a query string such as "cut_after=10"); "reset=1" clears them first.
  void control(const std::string& query) const {
    HttpClient client;
    auto reply = client.send(HttpRequest{"GET", url("/_control?reset=1&" + query), {}, {}});
    if (!reply || reply->status() != 200) throw std::runtime_error("download host control failed");
  }
  // The requests seen since the last call, as [{path, range, if_range, accept_encoding}].
  Json take_requests() const {
    HttpClient client;
    auto reply = client.send(HttpRequest{"GET", url("/_requests?clear=1"), {}, {}});
    if (!reply) throw std::runtime_error("download host listing failed");
    return Json::parse(reply->body);
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace qv::testing_support
