/*
 * Starts the sidecar on a fresh loopback port and reports success only once that very process
 * answers its health check. The chosen port ties the steps together: it goes to the command
 * builder, into the health URL and into the check of who owns the listener. The child enters the
 * shared state before polling starts, so other threads may take or replace it meanwhile. From then
 * on it is recognised by its address, compared under `child_mutex`.
 */
#include "sidecar/sidecar_launch.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "lib/os_error.h"
#include "sidecar/sidecar_process.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as failure too, since retrying without progress could loop forever.
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::int64_t unix_seconds_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  // A system clock set before 1970 gives 0 instead of a negative stamp.
  return seconds < 0 ? 0 : seconds;
}

}  // namespace

std::string sidecar_base_url(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); }

// Binding to port 0 makes the kernel choose, and getsockname reads the choice back. The listener
// closes on return so that the child can bind the port; another program could get there first,
// which is why polling checks who is listening.
Result<std::uint16_t> pick_free_local_port() {
  auto os_failure = [] { return fail(app_error_sidecar_spawn_failed(os_error_text(errno))); };
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener) return os_failure();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return os_failure();
  if (::listen(listener.get(), 1) != 0) return os_failure();
  socklen_t length = sizeof address;
  if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return os_failure();
  return static_cast<std::uint16_t>(ntohs(address.sin_port));
}

std::optional<SidecarLogFiles> open_sidecar_log(const fs::path& log_dir) {
  std::error_code error;
  fs::create_directories(log_dir, error);
  if (error) return std::nullopt;
  const fs::path log_path = log_dir / "sidecar.log";
  struct stat info {};
  // A file of exactly 1048576 bytes is kept; one byte more and it goes. A missing file fails the
  // stat and is simply created below.
  if (::stat(log_path.c_str(), &info) == 0 && static_cast<std::uintmax_t>(info.st_size) > kSidecarLogLimitBytes) {
    ::unlink(log_path.c_str());
  }
  UniqueFd file(::open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (!file) return std::nullopt;
  (void)write_all(file.get(), "--- sidecar spawn (unix " + std::to_string(unix_seconds_now()) + ") ---\n");
  // Both descriptors share one open file description in append mode, so output and errors land in
  // one file without overwriting each other.
  UniqueFd duplicate(::fcntl(file.get(), F_DUPFD_CLOEXEC, 0));
  if (!duplicate) return std::nullopt;
  return SidecarLogFiles{std::move(duplicate), std::move(file)};
}

bool poll_sidecar_health(const HttpClient& client, const std::string& base_url, const SidecarLaunchTimings& timings,
                         std::chrono::steady_clock::time_point until, const ProbedChild& child) {
  using Clock = std::chrono::steady_clock;
  // An empty callback means "not gone" here and "listening" below, so a default ProbedChild polls
  // on replies alone.
  auto gone = [&] { return child.gone && child.gone(); };
  auto listening = [&] { return !child.listening || child.listening(); };
  HttpRequest probe;
  probe.url = base_url + "/health";
  for (int attempt = 0; attempt < timings.health_probes; ++attempt) {
    // The cast drops fractions: with 0.4 ms left this is 0 and polling ends.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left <= std::chrono::milliseconds(0)) return false;
    // A round without the child's listener sends nothing but still uses up one of the
    // `health_probes` attempts.
    if (listening()) {
      probe.timeout = std::min(timings.health_probe_limit, left);
      auto reply = client.send(probe);
      if (reply && reply->status() >= 200 && reply->status() <= 299 && listening() && !gone()) return true;
    }
    if (gone()) return false;
    // Clipped to `until`, so the pause cannot overrun the deadline.
    std::this_thread::sleep_until(std::min(Clock::now() + timings.probe_pause, until));
  }
  return false;
}

Result<std::string> spawn_sidecar(const LaunchBase& plan, const std::optional<fs::path>& log_dir, SidecarState& state,
                                  const SidecarLaunchTimings& timings,
                                  std::optional<std::chrono::steady_clock::time_point> until) {
  // Fixed before any work, so time spent on the port, the log and the spawn counts against the
  // default budget.
  const auto health_until = until.value_or(std::chrono::steady_clock::now() + sidecar_attempt_budget(timings));
  auto port = pick_free_local_port();
  if (!port) return fail(std::move(port).error());

  std::optional<std::string> inherited_path;
  if (const char* path = std::getenv("PATH")) inherited_path = path;
  BaseSidecarCommand command = build_base_sidecar_command(plan, *port, inherited_path);

  SidecarProcessOptions launch_options;
  launch_options.program = command.program;
  launch_options.args = command.args;
  launch_options.env = {
      {"PATH", command.path_env},
      {"QUORVANTIX_NER_MODEL_PATH", command.model_path.string()},
      {"PYTHONDONTWRITEBYTECODE", "1"},
      {"TLDEXTRACT_CACHE", command.tldextract_cache.string()},
  };
  if (command.volatile_dir) launch_options.env.emplace_back("QUORVANTIX_VOLATILE_DIR", command.volatile_dir->string());
  if (log_dir) {
    // A log that cannot be opened does not stop the launch: the descriptors stay closed and the
    // child writes to the null device.
    if (auto log = open_sidecar_log(*log_dir)) {
      launch_options.stdout_fd = std::move(log->stdout_fd);
      launch_options.stderr_fd = std::move(log->stderr_fd);
    }
  }
  // Lets the engine end itself when the shell is gone.
  launch_options.env.emplace_back("QUORVANTIX_PARENT_PID", std::to_string(::getpid()));

  auto child = spawn_sidecar_process(std::move(launch_options));
  if (!child) return fail(std::move(child).error());

  const std::string base_url = sidecar_base_url(*port);
  // Taken before the pointer moves into `state`; the object itself stays put, so its address still
  // identifies this attempt. Use it only for comparing, because another thread may destroy the
  // child.
  const SidecarChild& launched = **child;
  store_sidecar_child(state, std::move(child).value());

  const std::uint16_t launched_port = *port;
  const ProbedChild probed{
      [&state, &launched] { return !sidecar_child_alive(state, launched); },
      [&state, &launched, launched_port] {
        std::lock_guard lock(state.child_mutex);
        return state.child.get() == &launched && state.child->listens_on(launched_port);
      },
  };
  // Marking checks again under the lock, as the child may exit or be taken after the last probe.
  if (poll_sidecar_health(state.client, base_url, timings, health_until, probed) &&
      mark_sidecar_child_healthy(state, launched, base_url)) {
    return base_url;
  }

  // Only the child of this attempt: one that is gone already was taken by whoever noticed.
  std::unique_ptr<SidecarChild> unhealthy;
  {
    std::lock_guard lock(state.child_mutex);
    if (state.child.get() == &launched) {
      unhealthy = std::move(state.child);
      state.child_url.reset();
    }
  }
  if (unhealthy) {
    // Runs outside the lock so that waiting blocks no other user of the state. The kill must come
    // first: SidecarProcess::wait returns at once when no signal was sent.
    unhealthy->kill();
    unhealthy->wait();
  }
  return fail(app_error_sidecar_health_failed("Sidecar did not become healthy"));
}

}  // namespace qv
