// A test server of ours written in Python (under testing/), started on 127.0.0.1: it prints
// its port on its first line ("PORT 1234" or "1234") and stops when its input closes or on
// SIGTERM. Stopped and reaped with the object.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace qv::testing {

class PythonServer {
 public:
  PythonServer(const std::string& script_name, std::vector<std::string> args = {}) {
    // The system interpreter starts much faster than a version-manager shim.
    const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    args.insert(args.begin(), {python, std::string(QV_TESTING_DIR) + "/" + script_name});
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    int to_child[2], from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
    const int rc = posix_spawnp(&pid_, python.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    stdin_fd_ = to_child[1];
    if (rc != 0) {
      ::close(from_child[0]);
      ::close(stdin_fd_);
      throw std::runtime_error("cannot start " + script_name);
    }
    std::string line;
    char c = 0;
    while (::read(from_child[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(from_child[0]);
    if (line.starts_with("PORT ")) line.erase(0, 5);
    try {
      port_ = std::stoi(line);
    } catch (const std::exception&) {
      port_ = 0;
    }
    if (port_ <= 0) {
      stop();
      throw std::runtime_error(script_name + " printed no port");
    }
  }
  ~PythonServer() { stop(); }
  PythonServer(const PythonServer&) = delete;
  PythonServer& operator=(const PythonServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path = "") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  void stop() {
    if (pid_ <= 0) return;
    ::close(stdin_fd_);
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int port_ = 0;
};

}  // namespace qv::testing
