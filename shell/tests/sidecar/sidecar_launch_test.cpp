/*
 * Starts real fixture engines through spawn_sidecar and checks what they were given, when they
 * count as healthy and what is left after a failure. A test lays out a base with install, spawns
 * from that plan and then reads three things: the returned URL or error, the child held in the
 * shared SidecarState, and the records the launcher wrote about its own start. A successful launch
 * leaves its process in the state, so the fixture's destructor takes it out and ends it. The last
 * tests cover the parts on their own: the log file, the choice of a port and the replacing of a
 * stored child.
 */
#include "sidecar/sidecar_launch.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "sidecar/fixture_base.h"
#include "sidecar/sidecar_process.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing::eventually;
using testing::launch_records;
using testing::make_fixture_base;
using testing::process_running;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Short pauses keep the tests quick, yet 150 probes 50 ms apart still give a slow interpreter
// about 7.5 s to start listening.
SidecarLaunchTimings fast_timings() {
  SidecarLaunchTimings timings;
  timings.health_probes = 150;
  timings.probe_pause = std::chrono::milliseconds(50);
  timings.attempt_pause = std::chrono::milliseconds(10);
  return timings;
}

class SidecarLaunchTest : public ::testing::Test {
 protected:
  SidecarLaunchTest() : state_(make_sidecar_client(), channel_.receiver()) {}
  // A successful launch leaves a running process in state_; it is killed and reaped here, before
  // the TempDir with its files is destroyed.
  ~SidecarLaunchTest() override {
    if (auto child = take_sidecar_child(state_)) {
      child->kill();
      child->wait();
    }
  }

  // Only the base folder is created. The second path is merely named in the plan and comes back as
  // QUORVANTIX_VOLATILE_DIR in the child's environment.
  LaunchBase install(const std::optional<std::string>& settings = std::nullopt) {
    make_fixture_base(base_dir(), "1.4.0", settings);
    return LaunchBase{base_dir(), dir_.path() / "res" / "sidecar"};
  }
  fs::path base_dir() const { return dir_.path() / "base" / "1.4.0"; }
  // Gives 0 if no child is stored or if it is not a real process, so callers can use 0 as "none".
  // The mutex guards the slot against a change while the pid is read.
  pid_t stored_pid() {
    std::lock_guard lock(state_.child_mutex);
    auto* process = dynamic_cast<SidecarProcess*>(state_.child.get());
    return process ? process->pid() : 0;
  }

  TempDir dir_;
  // Declared before state_, whose constructor takes a receiver from it.
  BaseUrlChannel channel_{std::nullopt};
  SidecarState state_;
};

TEST_F(SidecarLaunchTest, HealthySidecarGetsTheExactCommandLineAndEnvironment) {
  ::setenv("QV_TEST_INHERITED", "kept", 1);
  const LaunchBase plan = install();
  auto url = spawn_sidecar(plan, dir_.path() / "logs", state_, fast_timings());
  ASSERT_TRUE(url.ok()) << app_error_debug_fmt(url.error());
  ASSERT_TRUE(url->starts_with("http://127.0.0.1:"));
  // The port is not known beforehand, so it is cut out of the returned URL and then expected after
  // --port: the two must agree.
  const std::string port = url->substr(std::string("http://127.0.0.1:").size());
  ASSERT_NE(stored_pid(), 0);

  const auto records = launch_records(base_dir());
  ASSERT_EQ(records.size(), 1u);
  const auto& record = records.front();
  // The launcher records its own shell's pid and then uses exec, which keeps that pid. The
  // recorded number is therefore that of the stored process.
  EXPECT_EQ(record.pid, stored_pid());
  EXPECT_EQ(record.argv, (std::vector<std::string>{
                             (base_dir() / "python.exe").string(), "-c",
                             "import os,sys; v=os.environ.get('QUORVANTIX_VOLATILE_DIR'); v and sys.path.insert(0, "
                             "v); from quorvantix.cli import main; sys.exit(main())",
                             "serve", "--host", "127.0.0.1", "--port", port}));
  const char* tmpdir = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset and falls back to /tmp, so the test passes on machines with
  // either setting.
  const fs::path temp = (tmpdir && *tmpdir) ? fs::path(tmpdir) : fs::path("/tmp");
  // Only these variables are compared; the child may have others. The bundled jre/bin goes in
  // front of the inherited PATH so that its programs are found first, and the parent pid is this
  // test's own, which the engine watches.
  const std::map<std::string, std::string> expected = {
      {"PATH", (base_dir() / "jre" / "bin").string() + ":" + std::getenv("PATH")},
      {"QUORVANTIX_NER_MODEL_PATH", (base_dir() / "models" / "kelvorane--koelectra-base-klue-ner").string()},
      {"PYTHONDONTWRITEBYTECODE", "1"},
      {"TLDEXTRACT_CACHE", (temp / "quorvantix-tldextract-cache").string()},
      {"QUORVANTIX_VOLATILE_DIR", (dir_.path() / "res" / "sidecar").string()},
      {"QUORVANTIX_PARENT_PID", std::to_string(::getpid())},
      {"QV_TEST_INHERITED", "kept"},
  };
  for (const auto& [name, value] : expected) {
    ASSERT_TRUE(record.env.contains(name)) << name;
    EXPECT_EQ(record.env.at(name), value) << name;
  }
  ::unsetenv("QV_TEST_INHERITED");
}

TEST_F(SidecarLaunchTest, SidecarThatStartsUnhealthyIsHealthyAtTheFirst2xx) {
  // Three refused probes must not end the attempt; 150 are allowed, so the fourth is well within
  // reach.
  const LaunchBase plan = install(R"({"health_failures": 3})");
  auto url = spawn_sidecar(plan, std::nullopt, state_, fast_timings());
  ASSERT_TRUE(url.ok()) << app_error_debug_fmt(url.error());
  EXPECT_NE(stored_pid(), 0);
}

TEST_F(SidecarLaunchTest, NeverHealthySidecarIsTakenOutTerminatedAndReaped) {
  const LaunchBase plan = install(R"({"health": "unhealthy"})");
  SidecarLaunchTimings timings = fast_timings();
  timings.health_probes = 40;
  auto url = spawn_sidecar(plan, std::nullopt, state_, timings);
  ASSERT_FALSE(url.ok());
  EXPECT_EQ(url.error(), app_error_sidecar_health_failed("Sidecar did not become healthy"));
  // An empty slot shows that a failed attempt does not leave its child for someone else to clean
  // up.
  EXPECT_EQ(state_.child, nullptr);
  const auto records = launch_records(base_dir());
  ASSERT_EQ(records.size(), 1u);
  // Reaped by the attempt itself: no such process, not even a zombie.
  EXPECT_FALSE(process_running(records.front().pid));
  // Stricter than the line above: process_running also says false for a zombie, whose /proc entry
  // stays until it is reaped.
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(records.front().pid)));
}

TEST_F(SidecarLaunchTest, SidecarThatExitsEndsItsAttemptWithoutWaitingForEveryProbe) {
  const LaunchBase plan = install(R"({"exit_at_start": 3})");
  SidecarLaunchTimings timings = fast_timings();
  // Hours of probing if the exit went unnoticed: the test's own time limit would end it.
  timings.health_probes = 1'000'000;
  // With pauses of 50 ms, 1,000,000 probes would take 50,000 s, nearly 14 hours. A quick return
  // shows that the exit itself ended the attempt.
  auto url = spawn_sidecar(plan, std::nullopt, state_, timings);
  ASSERT_FALSE(url.ok());
  EXPECT_EQ(url.error(), app_error_sidecar_health_failed("Sidecar did not become healthy"));
  EXPECT_EQ(state_.child, nullptr);
  const auto records = launch_records(base_dir());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(records.front().pid)));
}

TEST_F(SidecarLaunchTest, AnEngineThatTakesProbesAndNeverAnswersEndsItsAttemptWithinItsBudget) {
  // Listening and taking every request, answering none: each probe ends at the probe limit,
  // not at the client's 300 s, and the attempt at its budget, not after every probe.
  const LaunchBase plan = install(R"({"hang": true})");
  SidecarLaunchTimings timings = fast_timings();
  timings.health_probes = 10;
  // The allowance is well below the probe limit: ten probes at 150 ms come to 1.5 s, while ten
  // hung ones at 500 ms would take 5 s, pauses not counted. The budget therefore runs out before
  // the probes do.
  timings.probe_allowance = std::chrono::milliseconds(150);
  timings.health_probe_limit = std::chrono::milliseconds(500);
  // Derived from the same timings, so the bound below follows if the numbers above are changed.
  const auto budget = sidecar_attempt_budget(timings);
  const auto started = std::chrono::steady_clock::now();
  auto url = spawn_sidecar(plan, std::nullopt, state_, timings);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(url.ok());
  EXPECT_EQ(url.error(), app_error_sidecar_health_failed("Sidecar did not become healthy"));
  // Only the kill and reaping of the hung engine come after the budget; the margin is for a
  // loaded machine.
  EXPECT_LT(took, budget + std::chrono::seconds(10));
  EXPECT_EQ(state_.child, nullptr);
  const auto records = launch_records(base_dir());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(records.front().pid)));
}

TEST_F(SidecarLaunchTest, AHeldSidecarThatDiesIsSeenAsExitedAndTakenOut) {
  const LaunchBase plan = install();
  auto url = spawn_sidecar(plan, std::nullopt, state_, fast_timings());
  ASSERT_TRUE(url.ok()) << app_error_debug_fmt(url.error());
  const pid_t pid = stored_pid();
  ASSERT_NE(pid, 0);
  // For a living child both calls say no, and the second must leave it in place, as the kill that
  // follows still expects it to be held.
  EXPECT_FALSE(sidecar_child_exited(state_));
  EXPECT_FALSE(take_exited_sidecar_child(state_));
  // The signal goes straight to the process, past the stored child object, so the state can learn
  // of the death only by looking.
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  // The signal takes effect a moment later, hence the polling before the child is taken out.
  ASSERT_TRUE(eventually([&] { return sidecar_child_exited(state_); }));
  EXPECT_TRUE(take_exited_sidecar_child(state_));
  EXPECT_EQ(state_.child, nullptr);
  // Reaped on the way: no zombie is left behind.
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid)));
}

// Another program listening on 127.0.0.1:`port` that answers every request as a healthy
// engine would, and counts them.
class PortSquatter {
 public:
  // The thread starts last, once the socket is listening. A port that cannot be taken throws
  // before there is a thread to join, and after a normal return connections are already accepted.
  explicit PortSquatter(std::uint16_t port) : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (!listener_ || ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_.get(), 64) != 0) {
      throw std::runtime_error("cannot take the port");
    }
    server_ = std::thread([this] { serve(); });
  }
  // The thread uses listener_, so it is joined before the members go. An idle loop sees the flag
  // after at most one poll of 20 ms.
  ~PortSquatter() {
    stopping_ = true;
    server_.join();
  }
  std::size_t requests() const { return requests_.load(); }

 private:
  void serve() {
    while (!stopping_) {
      pollfd ready{listener_.get(), POLLIN, 0};
      if (::poll(&ready, 1, 20) <= 0) continue;
      UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!connection) continue;
      // Counted on accepting, before anything is read, so a bare connection counts as being asked
      // too.
      ++requests_;
      char buffer[4096];
      (void)::read(connection.get(), buffer, sizeof buffer);
      const std::string body = R"({"status":"ok","service":"quorvantix"})";
      // The same healthy answer goes to every path. It is sent with MSG_NOSIGNAL because a client
      // that hangs up early would otherwise raise SIGPIPE and end the test program.
      const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                                "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
      (void)::send(connection.get(), reply.data(), reply.size(), MSG_NOSIGNAL);
    }
  }

  UniqueFd listener_;
  // Written by the test's thread and read by the server's, while requests_ goes the other way;
  // both are atomic in place of a lock.
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> requests_{0};
  std::thread server_;
};

TEST_F(SidecarLaunchTest, AnotherProgramThatTookThePortIsNeitherAskedNorBelieved) {
  // The engine names its port, another program takes it, and the engine, unable to listen,
  // stays alive: every health answer on that port would be the other program's.
  const fs::path handover = dir_.path() / "handover";
  fs::create_directories(handover);
  const LaunchBase plan = install(R"({"yield_port_to": ")" + handover.string() + R"(", "linger_unbound": true})");
  std::unique_ptr<PortSquatter> squatter;
  // spawn_sidecar blocks until the attempt ends, so the port has to be taken from another thread
  // meanwhile.
  std::thread taker([&] {
    std::uint16_t port = 0;
    if (!eventually([&] {
          const std::string text = fs::exists(handover / "port") ? read_file(handover / "port") : "";
          // The file may exist before its text is written; an empty read leaves port at 0 and the
          // polling goes on.
          if (!text.empty()) port = static_cast<std::uint16_t>(std::stoi(text));
          return port != 0;
        })) {
      return;
    }
    squatter = std::make_unique<PortSquatter>(port);
    // Written only after the squatter is listening, so this file never announces a port that is
    // still free.
    write_file(handover / "taken", "");
  });
  SidecarLaunchTimings timings = fast_timings();
  timings.health_probes = 40;
  auto url = spawn_sidecar(plan, std::nullopt, state_, timings);
  // The join also makes squatter readable here without a lock. It is still null if no port was
  // named in time, which the next line reports.
  taker.join();
  ASSERT_NE(squatter, nullptr);
  ASSERT_FALSE(url.ok()) << "published " << *url;
  EXPECT_EQ(url.error(), app_error_sidecar_health_failed("Sidecar did not become healthy"));
  // Rejecting the answer is not enough: with zero requests the launch must have noticed, before
  // probing, that the listener was not its own child.
  EXPECT_EQ(squatter->requests(), 0u);
  EXPECT_EQ(state_.child, nullptr);
  const auto records = launch_records(base_dir());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(records.front().pid)));
}

TEST_F(SidecarLaunchTest, MissingLaunchProgramIsASpawnFailureAndStoresNothing) {
  const LaunchBase plan = install();
  // Removed after the plan is made, so the failure comes from starting the program. The error
  // carries the system's text for error 2, and no child reaches the state.
  fs::remove(base_dir() / "python.exe");
  auto url = spawn_sidecar(plan, std::nullopt, state_, fast_timings());
  ASSERT_FALSE(url.ok());
  EXPECT_EQ(url.error(), app_error_sidecar_spawn_failed("No such file or directory (os error 2)"));
  EXPECT_EQ(state_.child, nullptr);
}

TEST_F(SidecarLaunchTest, OutputGoesToTheLogAfterItsHeaderLine) {
  const LaunchBase plan = install();
  // Rounded down to whole seconds like the stamp in the header; a finer value could lie after a
  // stamp from the same second.
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  ASSERT_TRUE(spawn_sidecar(plan, dir_.path() / "logs", state_, fast_timings()).ok());
  const fs::path log = dir_.path() / "logs" / "sidecar.log";
  // The child writes its log on its own schedule, so a healthy launch does not mean that the lines
  // are already in the file.
  ASSERT_TRUE(eventually([&] { return read_file(log).find("GET /health") != std::string::npos; }));
  const std::string text = read_file(log);
  const std::string header_start = "--- sidecar spawn (unix ";
  ASSERT_TRUE(text.starts_with(header_start)) << text;
  const auto header_end = text.find(") ---\n");
  ASSERT_NE(header_end, std::string::npos);
  // Reads the digits between the two fixed parts: from "--- sidecar spawn (unix 42) ---" it would
  // take 42. The window of 60 s leaves room for a slow start.
  const long long stamp = std::stoll(text.substr(header_start.size(), header_end - header_start.size()));
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, before + 60);
  EXPECT_NE(text.find("fixture sidecar listening on 127.0.0.1:"), std::string::npos);  // standard output
  EXPECT_NE(text.find("fixture sidecar: "), std::string::npos);                         // standard error
}

// Logging is optional: neither a log folder that cannot be created nor the lack of one may stop
// the launch. The second spawn replaces the first child in the same state.
TEST_F(SidecarLaunchTest, WithoutAUsableLogTheSidecarStillStarts) {
  const LaunchBase plan = install();
  write_file(dir_.path() / "not-a-folder", "x");  // a file where the log folder should be
  EXPECT_TRUE(spawn_sidecar(plan, dir_.path() / "not-a-folder", state_, fast_timings()).ok());
  EXPECT_TRUE(spawn_sidecar(plan, std::nullopt, state_, fast_timings()).ok());
}

TEST_F(SidecarLaunchTest, ALaterSpawnTerminatesTheSidecarItReplaces) {
  const LaunchBase plan = install();
  ASSERT_TRUE(spawn_sidecar(plan, std::nullopt, state_, fast_timings()).ok());
  // Remembered now, because after the second spawn the state knows only the new process.
  const pid_t first = stored_pid();
  ASSERT_TRUE(spawn_sidecar(plan, std::nullopt, state_, fast_timings()).ok());
  EXPECT_NE(stored_pid(), first);
  EXPECT_TRUE(eventually([&] { return !process_running(first); }));
  // The replaced child is reaped in the background, leaving no zombie behind.
  EXPECT_TRUE(eventually([&] { return !fs::exists("/proc/" + std::to_string(first)); }));
}

TEST_F(SidecarLaunchTest, SidecarEndsItselfWhenItsParentIsGone) {
  // The process is started by hand here, since spawn_sidecar would name this test, which lives on,
  // as the parent.
  const LaunchBase plan = install();
  const auto port = pick_free_local_port();
  ASSERT_TRUE(port.ok());
  const fs::path pid_file = dir_.path() / "sidecar.pid";
  // A short-lived shell starts the sidecar as its own child and exits at once.
  SidecarProcessOptions launch_options;
  launch_options.program = "/bin/sh";
  // In the script $$ is the shell's own pid, handed over as the parent to watch. The arguments
  // after it become $0 to $4: launcher, bootstrap line, port, pid file and model folder. The &
  // puts the engine in the background, so the shell ends and leaves it orphaned.
  launch_options.args = {"-c",
               "QUORVANTIX_PARENT_PID=$$ QUORVANTIX_NER_MODEL_PATH=\"$4\" \"$0\" -c \"$1\" serve --host 127.0.0.1 "
               "--port \"$2\" & echo $! > \"$3\"",
               (base_dir() / "python.exe").string(),
               std::string(base_layout::kBootstrapLine),
               std::to_string(*port),
               pid_file.string(),
               (base_dir() / "models" / "kelvorane--koelectra-base-klue-ner").string()};
  auto shell = spawn_sidecar_process(std::move(launch_options));
  ASSERT_TRUE(shell.ok());
  ASSERT_TRUE(eventually([&] { return !launch_records(base_dir()).empty(); }));
  const pid_t sidecar = launch_records(base_dir()).front().pid;
  // A zombie counts as ended here: the engine is not this test's child, so the test cannot reap
  // it.
  EXPECT_TRUE(eventually([&] { return !process_running(sidecar); }));
}

struct LogSizeCase {
  std::uintmax_t size;
  // True if the old content stays and the new header is appended to it.
  bool kept;
};

class SidecarLogSizeTest : public ::testing::TestWithParam<LogSizeCase> {};

TEST_P(SidecarLogSizeTest, LogLargerThanOneMebibyteStartsOver) {
  TempDir dir;
  const fs::path log = dir.path() / "logs" / "sidecar.log";
  write_file(log, std::string(GetParam().size, 'o'));
  auto files = open_sidecar_log(dir.path() / "logs");
  ASSERT_TRUE(files.has_value());
  // Both descriptors are written in turn, and the text must come out in that order: neither may
  // overwrite the other or the header.
  ASSERT_TRUE(::write(files->stdout_fd.get(), "out\n", 4) == 4);
  ASSERT_TRUE(::write(files->stderr_fd.get(), "err\n", 4) == 4);
  const std::string text = read_file(log);
  // Skips the old content if it should have been kept. For 1048576 bytes the new part starts at
  // that offset; for 1048577 the file was emptied and it starts at 0.
  const std::string tail = text.substr(GetParam().kept ? GetParam().size : 0);
  EXPECT_TRUE(tail.starts_with("--- sidecar spawn (unix ")) << tail;
  EXPECT_TRUE(tail.ends_with(") ---\nout\nerr\n")) << tail;
  if (GetParam().kept) EXPECT_EQ(text.substr(0, GetParam().size), std::string(GetParam().size, 'o'));
}

// One mebibyte is 1024 × 1024 = 1048576 bytes. The limit is inclusive, so exactly that size is
// kept and one byte more starts over.
INSTANTIATE_TEST_SUITE_P(Sizes, SidecarLogSizeTest,
                         ::testing::Values(LogSizeCase{0, true}, LogSizeCase{1048576, true},
                                           LogSizeCase{1048577, false}));

TEST(SidecarLogTest, CreatesTheLogFolder) {
  TempDir dir;
  // None of the three levels exists yet, so missing parents have to be created as well.
  auto files = open_sidecar_log(dir.path() / "a" / "b" / "logs");
  ASSERT_TRUE(files.has_value());
  EXPECT_TRUE(fs::exists(dir.path() / "a" / "b" / "logs" / "sidecar.log"));
}

TEST(PickFreeLocalPortTest, GivesAPortThatCanBeBoundOnLoopback) {
  auto port = pick_free_local_port();
  ASSERT_TRUE(port.ok());
  ASSERT_NE(*port, 0);
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(*port);
  // The bind succeeds only if picking the port did not leave a socket holding it, which the engine
  // needs in order to listen there.
  EXPECT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(sidecar_base_url(8080), "http://127.0.0.1:8080");
}

// Stands in for a process and counts its kills. The counter belongs to the test, because the child
// is destroyed once it is replaced and could not be asked afterwards.
class RecordingChild : public SidecarChild {
 public:
  explicit RecordingChild(int* kills) : kills_(kills) {}
  void kill() override { ++*kills_; }

 private:
  int* kills_;
};

TEST(StoreSidecarChildTest, ReplacingAChildKillsThePreviousOne) {
  BaseUrlChannel channel(std::nullopt);
  SidecarState state(make_sidecar_client(), channel.receiver());
  int first_kills = 0;
  int second_kills = 0;
  store_sidecar_child(state, std::make_unique<RecordingChild>(&first_kills));
  EXPECT_EQ(first_kills, 0);
  // Storing into a full slot kills the old child just once and leaves the new one alone.
  store_sidecar_child(state, std::make_unique<RecordingChild>(&second_kills));
  EXPECT_EQ(first_kills, 1);
  EXPECT_EQ(second_kills, 0);
  auto taken = take_sidecar_child(state);
  EXPECT_NE(taken, nullptr);
  // Taking moves ownership out, so a second taker gets null and cannot end the same child twice.
  EXPECT_EQ(take_sidecar_child(state), nullptr);
}

}  // namespace
}  // namespace qv
