#include "sidecar/sidecar_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "lib/os_error.h"

extern char** environ;

namespace qv {
namespace {

// posix_spawn's attribute and file-action objects as RAII values.
struct SpawnFileActions {
  posix_spawn_file_actions_t value;
  SpawnFileActions() { posix_spawn_file_actions_init(&value); }
  ~SpawnFileActions() { posix_spawn_file_actions_destroy(&value); }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;
};
struct SpawnAttributes {
  posix_spawnattr_t value;
  SpawnAttributes() { posix_spawnattr_init(&value); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&value); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

std::string variable_name(std::string_view entry) { return std::string(entry.substr(0, entry.find('='))); }

// The inherited environment with `overrides` set on top.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::set<std::string> overridden;
  for (const auto& [name, value] : overrides) overridden.insert(name);
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry) {
    if (!overridden.contains(variable_name(*entry))) entries.emplace_back(*entry);
  }
  for (const auto& [name, value] : overrides) entries.push_back(name + "=" + value);
  return entries;
}

std::vector<char*> as_argv(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (auto& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Reaps a killed process on a thread of its own, so that nobody waits for it.
void reap_in_background(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, WNOHANG) != 0) return;  // reaped now, or not ours
  std::thread([pid] {
    int ignored = 0;
    while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// The inodes of every socket listening on `port` from which a connection to 127.0.0.1:`port`
// could be taken: bound to 127.0.0.1 or to every address, over IPv4 or dual-stack IPv6.
std::set<std::string> loopback_listener_inodes(std::uint16_t port) {
  char port_hex[8];
  std::snprintf(port_hex, sizeof port_hex, "%04X", static_cast<unsigned>(port));
  const std::set<std::string> reaching_addresses = {
      "0100007F", "00000000",                                                          // IPv4
      "00000000000000000000000000000000", "0000000000000000FFFF00000100007F",          // IPv6
  };
  std::set<std::string> inodes;
  for (const char* table_path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream table(table_path);
    std::string line;
    std::getline(table, line);  // the column names
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode)) {
        continue;
      }
      const auto colon = local.find(':');
      if (state != "0A" || colon == std::string::npos || local.substr(colon + 1) != port_hex) continue;  // 0A: LISTEN
      if (reaching_addresses.contains(local.substr(0, colon))) inodes.insert(inode);
    }
  }
  return inodes;
}

// The entries of a /proc folder; whatever vanishes meanwhile (a process that ended) is left out.
std::vector<std::filesystem::path> folder_entries(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> entries;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    entries.push_back(it->path());
  }
  return entries;
}

// `pid` and every process below it, as far as /proc tells.
std::vector<pid_t> process_tree(pid_t pid) {
  std::vector<pid_t> tree{pid};
  for (std::size_t next = 0; next < tree.size(); ++next) {
    for (const auto& task : folder_entries("/proc/" + std::to_string(tree[next]) + "/task")) {
      std::ifstream children(task / "children");
      pid_t child = 0;
      while (children >> child) tree.push_back(child);
    }
  }
  return tree;
}

// The inodes of the sockets that `pid` and the processes below it hold open.
std::set<std::string> socket_inodes_of_tree(pid_t pid) {
  std::set<std::string> inodes;
  for (const pid_t member : process_tree(pid)) {
    for (const auto& fd : folder_entries("/proc/" + std::to_string(member) + "/fd")) {
      std::error_code link_error;
      const std::string target = std::filesystem::read_symlink(fd, link_error).string();
      // "socket:[INODE]"
      if (!link_error && target.starts_with("socket:[") && target.ends_with("]")) {
        inodes.insert(target.substr(8, target.size() - 9));
      }
    }
  }
  return inodes;
}

}  // namespace

SidecarProcess::~SidecarProcess() {
  if (reaped_) return;
  if (!kill_sent_) kill();
  if (kill_sent_) reap_in_background(pid_);
}

void SidecarProcess::kill() {
  if (reaped_) return;
  // The system ends the process at once; a process that has already exited (a zombie)
  // accepts the signal too, so only a process that is gone for good refuses it.
  if (::kill(pid_, SIGKILL) == 0) kill_sent_ = true;
}

void SidecarProcess::wait() {
  if (reaped_ || !kill_sent_) return;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
}

bool SidecarProcess::exited() {
  if (reaped_) return true;
  int status = 0;
  pid_t result = 0;
  while ((result = ::waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  // Reaped here, so the process id is never signalled again once the system may reuse it.
  if (result == pid_) reaped_ = true;
  return reaped_;
}

bool SidecarProcess::listens_on(std::uint16_t port) {
  if (reaped_) return false;
  const std::set<std::string> listeners = loopback_listener_inodes(port);
  if (listeners.empty()) return false;
  // Every listener that could take the connection must be the child's: with another
  // program's among them, an answer may be that program's.
  const std::set<std::string> held = socket_inodes_of_tree(pid_);
  return std::includes(held.begin(), held.end(), listeners.begin(), listeners.end());
}

Result<std::unique_ptr<SidecarProcess>> spawn_sidecar_process(SidecarProcessOptions launch_options) {
  auto os_failure = [](int error) { return fail(app_error_sidecar_spawn_failed(os_error_text(error))); };

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return os_failure(errno);
  UniqueFd stdin_reader(pipe_fds[0]);
  UniqueFd stdin_writer(pipe_fds[1]);

  SpawnFileActions actions;
  posix_spawn_file_actions_adddup2(&actions.value, stdin_reader.get(), STDIN_FILENO);
  if (launch_options.stdout_fd) {
    posix_spawn_file_actions_adddup2(&actions.value, launch_options.stdout_fd.get(), STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions.value, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (launch_options.stderr_fd) {
    posix_spawn_file_actions_adddup2(&actions.value, launch_options.stderr_fd.get(), STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions.value, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  // Descriptors other code opened without close-on-exec must not leak into the engine.
  posix_spawn_file_actions_addclosefrom_np(&actions.value, STDERR_FILENO + 1);

  SpawnAttributes attributes;
  sigset_t empty_mask;
  sigemptyset(&empty_mask);
  sigset_t default_signals;
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes.value, &empty_mask);
  posix_spawnattr_setsigdefault(&attributes.value, &default_signals);
  posix_spawnattr_setflags(&attributes.value, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argv_strings{launch_options.program.string()};
  argv_strings.insert(argv_strings.end(), launch_options.args.begin(), launch_options.args.end());
  std::vector<std::string> env_strings = child_environment(launch_options.env);
  auto argv = as_argv(argv_strings);
  auto envp = as_argv(env_strings);

  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, launch_options.program.c_str(), &actions.value, &attributes.value, argv.data(), envp.data());
  if (rc != 0) return os_failure(rc);
  return std::make_unique<SidecarProcess>(pid, std::move(stdin_writer));
}

}  // namespace qv
