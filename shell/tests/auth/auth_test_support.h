// Shared by the auth and relay tests: the scriptable fake backend (testing/fake_backend.py),
// an in-memory credential store, and an App with the account state and a fake platform.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/command_table.h"
#include "auth/auth_state.h"
#include "lib/app.h"
#include "lib/http_client.h"
#include "lib/task_runtime.h"
#include "support/fake_platform.h"
#include "support/python_server.h"

namespace qv::testing {

struct RecordedRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (key.size() == name.size() &&
          std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
        return value;
      }
    }
    return std::nullopt;
  }
};

// One fake server process for the test program; tests script it and read what it got.
class FakeBackend {
 public:
  FakeBackend() : server_("fake_backend.py") {}
  FakeBackend(const FakeBackend&) = delete;
  FakeBackend& operator=(const FakeBackend&) = delete;

  std::string url() const { return server_.url(); }

  void script(const std::string& method, const std::string& path, int status, const std::string& body,
              const std::string& action = "") {
    Json script{{"method", method}, {"path", path}, {"status", status}, {"body", body}};
    if (!action.empty()) script["action"] = action;
    control("POST", "script", script.dump());
  }
  void reset() { control("POST", "reset", ""); }
  std::vector<RecordedRequest> requests() {
    Json list = Json::parse(control("GET", "requests", ""));
    std::vector<RecordedRequest> out;
    for (const Json& entry : list) {
      RecordedRequest request{entry["method"], entry["path"], {}, entry["body"]};
      for (const Json& header : entry["headers"]) request.headers.emplace_back(header[0], header[1]);
      out.push_back(std::move(request));
    }
    return out;
  }

 private:
  std::string control(const std::string& method, const std::string& what, const std::string& body) {
    HttpRequest request;
    request.method = method;
    request.url = url() + "/__control/" + what;
    if (!body.empty()) request.body = body;
    auto reply = HttpClient().send(request);
    if (!reply) throw std::runtime_error("fake backend control failed: " + reply.error().with_cause());
    return reply->body;
  }

  PythonServer server_;
};

// The credential store in memory. Every call checks that the session lock is free: the
// session code must never hold it across a store call.
class FakeCredentialStore final : public platform::CredentialStore {
 public:
  Result<std::optional<std::string>, platform::CredentialStoreError> read() override {
    std::lock_guard lock(mutex_);
    check_session_unlocked();
    ++reads;
    if (read_error) return fail(platform::CredentialStoreError{*read_error});
    return entry;
  }
  Result<void, platform::CredentialStoreError> write(const std::string& secret) override {
    std::lock_guard lock(mutex_);
    check_session_unlocked();
    ++writes;
    if (write_error) return fail(platform::CredentialStoreError{*write_error});
    entry = secret;
    return {};
  }
  Result<void, platform::CredentialStoreError> remove() override {
    std::lock_guard lock(mutex_);
    check_session_unlocked();
    ++removes;
    if (remove_error) return fail(platform::CredentialStoreError{*remove_error});
    entry.reset();
    return {};
  }

  std::optional<std::string> entry;
  std::optional<std::string> read_error, write_error, remove_error;
  int reads = 0, writes = 0, removes = 0;
  std::shared_mutex* session_mutex = nullptr;

 private:
  void check_session_unlocked() {
    if (!session_mutex) return;
    const bool free = session_mutex->try_lock();
    EXPECT_TRUE(free) << "session lock held across a credential-store call";
    if (free) session_mutex->unlock();
  }
  std::mutex mutex_;
};

struct CommandAnswer {
  bool resolved = false;
  std::string json;
  Json value() const { return Json::parse(json); }
};

// An application with the account state, as the commands see it at run time.
class AuthHarness {
 public:
  // With `real_store`, the session uses it instead of the in-memory one.
  // The account client is the program's own: its transfers run on an I/O loop that hands
  // replies back to the runtime. `limits` may shorten its waits.
  explicit AuthHarness(AuthConfig config, std::shared_ptr<platform::CredentialStore> real_store = nullptr,
                       AccountClientLimits limits = {})
      : app_(*runtime_) {
    app_.attach_platform(platform);
    store = std::make_shared<FakeCredentialStore>();
    auth = std::make_shared<AuthState>(std::move(config), make_account_client(io_, limits),
                                       real_store ? std::move(real_store) : std::shared_ptr<platform::CredentialStore>(store));
    store->session_mutex = &auth->session_mutex;
    app_.manage(auth);
  }

  // The loop stops before the runtime it posts to; the runtime joins its tasks before
  // anything they use goes.
  ~AuthHarness() {
    io_->stop();
    runtime_.reset();
  }
  AuthHarness(const AuthHarness&) = delete;
  AuthHarness& operator=(const AuthHarness&) = delete;

  static AuthConfig config_for(const std::string& base) {
    return AuthConfig{base + "/supabase", "anon-key-for-tests", base, base + "/web-auth", base + "/web-app"};
  }

  App& app() { return app_; }

  // Calls a command through the dispatcher and waits for its answer, running the jobs it
  // posts to the main thread meanwhile.
  CommandAnswer call(const std::string& command, Json args = Json::object()) {
    auto responder = std::make_shared<RecordingResponder>();
    dispatch_page_call(app_, InvokeCall{command, std::move(args), responder});
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!responder->wait(0.01)) {
      platform.drain_main();
      if (std::chrono::steady_clock::now() > give_up) {
        ADD_FAILURE() << command << " never answered";
        return {};
      }
    }
    return CommandAnswer{responder->resolved(), responder->json()};
  }

  void sign_in_as(const std::string& token) {
    std::unique_lock lock(auth->session_mutex);
    auth->access_token = token;
  }
  // The next reply the I/O loop hands to the runtime fails on the way, as when the runtime
  // has no memory or no thread left for it.
  void fail_next_reply_handoff() { fail_next_handoff_ = true; }

  std::optional<std::string> access_token() {
    std::shared_lock lock(auth->session_mutex);
    return auth->access_token;
  }

  // Runs every spawned task, and every reply it awaits, to its end. The harness takes no
  // calls afterwards.
  void finish_tasks() {
    auto quiet = [&] { return io_->in_flight() == 0 && runtime_->idle() && io_->in_flight() == 0; };
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int quiet_checks = 0; quiet_checks < 2 && std::chrono::steady_clock::now() < give_up;) {
      quiet_checks = quiet() ? quiet_checks + 1 : 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    io_->stop();
    runtime_.reset();
  }

  FakePlatform platform;
  std::shared_ptr<FakeCredentialStore> store;
  std::shared_ptr<AuthState> auth;

 private:
  std::unique_ptr<TaskRuntime> runtime_ = std::make_unique<TaskRuntime>();
  std::atomic<bool> fail_next_handoff_{false};
  std::shared_ptr<HttpIoLoop> io_ = std::make_shared<HttpIoLoop>([this](std::function<void()> job) {
    if (fail_next_handoff_.exchange(false)) {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "no thread");
    }
    runtime_->spawn(std::move(job));
  });
  App app_;
};

// The rejection of a command as an AppError.
inline AppError rejection_error(const CommandAnswer& answer) {
  Json value = answer.value();
  if (!value.is_object()) return AppError{"", "", value.dump(), false};
  return AppError{value["stage"], value["code"], value["message"], value["retryable"]};
}

// A test suite that shares one fake server between its tests, reset before each.
class FakeServerSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<FakeBackend>(); }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override { server_->reset(); }
  static FakeBackend& server() { return *server_; }

 private:
  static inline std::unique_ptr<FakeBackend> server_;
};

}  // namespace qv::testing
