/*
 * Drives the application's startup code from start to exit with fakes in place of the real toolkit
 * and window system. FakeToolkit hands the startup code a FakeApplication, whose event loop calls
 * the callbacks in a fixed order and gives the test one turn in the middle, through `during_loop`.
 * Inside that turn the tests reach the managed states through `app_seen` and the recorded window
 * calls through `fake`. The remaining tests call the deep link rule, the exit handling and the
 * context builder directly, without a toolkit.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "auth/auth_state.h"
#include "app/startup.h"
#include "provisioner/provisioner.h"
#include "sidecar/fixture_base.h"
#include "sidecar/sidecar_state.h"
#include "support/fake_platform.h"

namespace qv {
namespace {

using testing::FakePlatform;

// An application whose event loop is the test: it runs setup, then exits at once.
class FakeApplication : public platform::Application {
 public:
  // Takes the callbacks by value and moves them in, so the application owns them for as long as
  // its loop runs.
  explicit FakeApplication(platform::AppCallbacks callbacks) : callbacks_(std::move(callbacks)) {}
  int run_event_loop() override {
    callbacks_.on_run_event(platform::RunEvent::Ready);
    callbacks_.setup();
    // Runs after setup and before Exit, so the test sees the registered states while the
    // application still counts as running. An empty function is skipped.
    if (during_loop) during_loop(callbacks_);
    callbacks_.on_run_event(platform::RunEvent::Exit);
    return 0;
  }
  // The loop above does not drain this queue, so a job posted here stays unrun unless the test
  // drains `fake` itself.
  bool post_to_main(std::function<void()> job) override { return fake.post_to_main(std::move(job)); }
  void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> job) override {
    fake.post_to_main_after(delay, std::move(job));
  }
  void close_main_window() override { fake.close_main_window(); }
  void emit_to_page(std::string_view event, std::string payload) override { fake.emit_to_page(event, std::move(payload)); }
  void present_main_window() override { fake.present_main_window(); }
  std::optional<std::string> open_url(const std::string& url) override { return fake.open_url(url); }
  // The three folder lookups answer nothing themselves instead of asking `fake`. The provisioning
  // failure and the unset folders expected in the first test rest on this.
  std::optional<std::filesystem::path> resource_dir() const override { return std::nullopt; }
  std::optional<std::filesystem::path> app_data_dir() const override { return std::nullopt; }
  std::optional<std::filesystem::path> app_log_dir() const override { return std::nullopt; }

  std::function<void(platform::AppCallbacks&)> during_loop;
  FakePlatform fake;

 private:
  platform::AppCallbacks callbacks_;
};

// Stands in for the toolkit: it records what the startup code passes to build() and then either
// fails with `build_error` or returns a FakeApplication.
class FakeToolkit : public platform::Toolkit {
 public:
  Result<std::unique_ptr<platform::Application>, std::string> build(const AppContext& context, App& app,
                                                                   platform::AppCallbacks callbacks) override {
    // Recorded before the error check, so a failed build leaves these values behind too. The
    // string is a copy, which lets a test compare it after run() has returned.
    built_context_identifier = std::string(context.identifier);
    app_seen = &app;
    if (build_error) return fail(*build_error);
    auto application = std::make_unique<FakeApplication>(std::move(callbacks));
    // Must be set before the loop starts. It is copied, so the toolkit keeps its own function.
    application->during_loop = during_loop;
    return std::unique_ptr<platform::Application>(std::move(application));
  }
  std::optional<std::string> build_error;
  std::string built_context_identifier;
  // Not owned. The tests use it only inside `during_loop`, while run() is still in progress.
  App* app_seen = nullptr;
  std::function<void(platform::AppCallbacks&)> during_loop;
};

TEST(Startup, RegistersTheStatesAndRunsSetupThenExitsWithZero) {
  FakeToolkit toolkit;
  // A failed ASSERT inside the lambda leaves only the lambda, and run() carries on. The flag is
  // set on its last line, so it proves that the checks ran to their end.
  bool checked = false;
  toolkit.during_loop = [&](platform::AppCallbacks&) {
    App& app = *toolkit.app_seen;
    ASSERT_TRUE(app.state<SidecarState>());
    ASSERT_TRUE(app.state<BaseProvisionState>());
    ASSERT_TRUE(app.state<AuthState>());
    ASSERT_TRUE(app.state<Provisioner>());
    // Setup starts provisioning on the runtime, which may already have run it by now: without
    // the program's resource folder it fails, retryably, and publishes no base URL.
    const auto status = [&] {
      // Reads and serializes afresh on each call, so the comparison after the wait sees the
      // current status and not the one that ended the wait.
      return serialize_provision_status(read_provision_status(*app.state<BaseProvisionState>()));
    };
    ASSERT_TRUE(testing::eventually([&] { return status() != R"({"phase":"idle"})"; }));
    EXPECT_EQ(status(), R"({"phase":"failed","code":"SIDECAR_SPAWN_FAILED",)"
                        R"("message":"resource dir unavailable in bundled app","retryable":true})");
    EXPECT_EQ(app.state<SidecarState>()->base_url_rx.borrow(), std::nullopt);
    // Folders the platform cannot resolve stay unset.
    EXPECT_FALSE(app.state<Provisioner>()->base_root);
    EXPECT_FALSE(app.state<Provisioner>()->log_dir);
    checked = true;
  };
  EXPECT_EQ(run(toolkit, nullptr), 0);
  EXPECT_TRUE(checked);
  EXPECT_EQ(toolkit.built_context_identifier, "com.quorvantix.app");
}

TEST(Startup, AFailedBuildEndsWith101AndTheMessage) {
  FakeToolkit toolkit;
  toolkit.build_error = "no display";
  ::testing::internal::CaptureStderr();
  // The build fails before a FakeApplication exists, so neither setup nor the loop runs, and run()
  // reports the failure through its exit code.
  EXPECT_EQ(run(toolkit, nullptr), 101);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "failed to build Quorvantix app: no display\n");
}

TEST(Startup, TheWindowsCloseAsksThePageBeforeItCloses) {
  FakeToolkit toolkit;
  bool checked = false;
  toolkit.during_loop = [&](platform::AppCallbacks& callbacks) {
    ASSERT_TRUE(callbacks.on_close_requested);
    // False holds the close back: the page is asked first through an event with the id 1, and the
    // window is still open at this point.
    EXPECT_FALSE(callbacks.on_close_requested());
    // The cast is valid because FakeToolkit builds nothing but FakeApplication.
    auto& fake = static_cast<FakeApplication&>(toolkit.app_seen->platform()).fake;
    ASSERT_FALSE(fake.recorded_events().empty());
    EXPECT_EQ(fake.recorded_events().back(), std::make_pair(std::string("qv://close-requested"), std::string(R"({"id":1})")));
    EXPECT_EQ(fake.main_window_closes, 0);
    // Runs the waiting job at once whatever its delay, so the timeout is tested without real
    // waiting.
    fake.run_delayed();  // the page never answered
    EXPECT_EQ(fake.main_window_closes, 1);
    checked = true;
  };
  EXPECT_EQ(run(toolkit, nullptr), 0);
  EXPECT_TRUE(checked);
}

TEST(Startup, SecondInstanceEmitsOnlyForOneDeepLinkAndAlwaysPresentsTheWindow) {
  FakeToolkit toolkit;
  toolkit.during_loop = [&](platform::AppCallbacks& callbacks) {
    // Of the four launches only the second has exactly one URL of the scheme after the program.
    // The others have no URL, a foreign scheme and two URLs, so one event but four presentations
    // are expected.
    callbacks.on_second_instance({"/opt/quorvantix"}, "/");
    callbacks.on_second_instance({"/opt/quorvantix", "quorvantix://auth/callback?code=c&state=s"}, "/");
    callbacks.on_second_instance({"/opt/quorvantix", "https://example.com"}, "/");
    callbacks.on_second_instance({"/opt/quorvantix", "quorvantix://a", "quorvantix://b"}, "/");
    auto& fake = static_cast<FakeApplication&>(toolkit.app_seen->platform()).fake;
    std::vector<std::pair<std::string, std::string>> deep_links;
    for (auto& event : fake.recorded_events()) {
      // Picks events by name, so events recorded under other names do not disturb the count.
      if (event.first == "deep-link://new-url") deep_links.push_back(event);
    }
    ASSERT_EQ(deep_links.size(), 1u);
    EXPECT_EQ(deep_links[0].second, R"(["quorvantix://auth/callback?code=c&state=s"])");
    EXPECT_EQ(fake.presented, 4);
  };
  EXPECT_EQ(run(toolkit, nullptr), 0);
}

// One row of the table: the full argument list, program included, and the URL expected back, or
// nothing when the list must be refused.
struct DeepLinkCase {
  std::vector<std::string> args;
  std::optional<std::string> expected;
};

TEST(Startup, DeepLinkRuleTakesExactlyProgramAndOneUrlOfTheScheme) {
  const std::vector<std::string_view> schemes = {"quorvantix"};
  // The scheme matches in any letter case and the URL comes back unchanged. `quorvantixx` shows
  // that merely starting with the scheme's name is not enough, and the empty list shows that even
  // the program may be absent.
  const DeepLinkCase cases[] = {
      {{"/p", "quorvantix://auth/callback?code=1&state=2"}, "quorvantix://auth/callback?code=1&state=2"},
      {{"/p", "QUORVANTIX://auth/callback"}, "QUORVANTIX://auth/callback"},
      {{"/p"}, std::nullopt},
      {{}, std::nullopt},
      {{"/p", "https://quorvantix.com"}, std::nullopt},
      {{"/p", "quorvantix://a", "quorvantix://b"}, std::nullopt},
      {{"/p", "quorvantixx://a"}, std::nullopt},
      {{"/p", "not a url"}, std::nullopt},
      {{"/p", "--flag"}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(deep_link_from_args(c.args, schemes), c.expected);
}

// Counts kills in a variable owned by the test, because the child itself is gone once Exit has
// taken it. The counter must outlive the child.
class CountingChild : public SidecarChild {
 public:
  explicit CountingChild(std::atomic<int>& kills) : kills_(kills) {}
  void kill() override { ++kills_; }

 private:
  std::atomic<int>& kills_;
};

TEST(Startup, ExitTakesTheSidecarChildAndKillsItOnce) {
  TaskRuntime runtime;
  App app(runtime);
  FakePlatform platform;
  app.attach_platform(platform);
  BaseUrlChannel base_url(std::nullopt);
  auto sidecar = std::make_shared<SidecarState>(make_sidecar_client(), base_url.receiver());
  app.manage(sidecar);

  on_run_event(app, platform::RunEvent::Exit);  // no child yet: nothing happens

  std::atomic<int> kills{0};
  sidecar->child = std::make_unique<CountingChild>(kills);
  // Ready must leave the child alone; only Exit kills it.
  on_run_event(app, platform::RunEvent::Ready);
  EXPECT_EQ(kills.load(), 0);
  on_run_event(app, platform::RunEvent::Exit);
  EXPECT_EQ(kills.load(), 1);
  EXPECT_EQ(sidecar->child, nullptr);
  // The pointer is already null, so a second Exit finds nothing to kill and the count stays at 1.
  on_run_event(app, platform::RunEvent::Exit);
  EXPECT_EQ(kills.load(), 1);
}

TEST(Startup, ContextIsBuiltOnItsOwnThread) {
  std::string error;
  auto context = build_context_on_large_stack(generate_context, error);
  ASSERT_TRUE(context);
  EXPECT_TRUE(error.empty());
  // The exception is caught on the way and becomes an empty result with a fixed message; its own
  // text "x" does not appear there.
  auto failing = build_context_on_large_stack([]() -> AppContext { throw std::runtime_error("x"); }, error);
  EXPECT_FALSE(failing);
  EXPECT_EQ(error, "the generated application context failed during its creation");
}

}  // namespace
}  // namespace qv
