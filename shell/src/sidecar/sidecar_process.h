// Creation of the sidecar process (POSIX): no shell, only the descriptors it is meant to
// have, its standard input a pipe that the shell holds open for the child's lifetime.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lib/result.h"
#include "lib/unique_fd.h"
#include "sidecar/sidecar_state.h"

namespace qv {

struct SidecarProcessOptions {
  std::filesystem::path program;
  std::vector<std::string> args;  // without the program itself
  // Set on top of the inherited environment (replacing a variable of the same name).
  std::vector<std::pair<std::string, std::string>> env;
  // The child's standard output and error; closed descriptors mean the null device.
  UniqueFd stdout_fd;
  UniqueFd stderr_fd;
};

// A sidecar process this shell created. Destroying it kills the process unless it was
// killed already; a killed process is reaped without blocking the caller.
class SidecarProcess final : public SidecarChild {
 public:
  SidecarProcess(pid_t pid, UniqueFd stdin_writer) : pid_(pid), stdin_writer_(std::move(stdin_writer)) {}
  ~SidecarProcess() override;
  SidecarProcess(const SidecarProcess&) = delete;
  SidecarProcess& operator=(const SidecarProcess&) = delete;

  void kill() override;
  void wait() override;
  bool exited() override;
  bool listens_on(std::uint16_t port) override;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_;
  UniqueFd stdin_writer_;
  bool kill_sent_ = false;
  bool reaped_ = false;
};

// Starts the process; on failure the "SIDECAR_SPAWN_FAILED" error with the system's text.
Result<std::unique_ptr<SidecarProcess>> spawn_sidecar_process(SidecarProcessOptions launch_options);

}  // namespace qv
