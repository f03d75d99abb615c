// The application handle that commands, listeners and tasks receive: managed state, the
// async runtime, the platform, and events (to the page and to the shell's own listeners).
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/managed_state.h"
#include "lib/task_runtime.h"
#include "platform/platform.h"

namespace qv {

class App {
 public:
  using Listener = std::function<void(const std::string& payload_json)>;

  // An application that owns its runtime. The runtime is torn down first, so tasks still
  // running at the end finish while the managed state they use is alive.
  App() : owned_runtime_(std::make_unique<TaskRuntime>()), runtime_(*owned_runtime_) {}
  explicit App(TaskRuntime& runtime) : runtime_(runtime) {}
  ~App() { owned_runtime_.reset(); }
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  ManagedStates& states() { return states_; }
  template <class T>
  void manage(std::shared_ptr<T> value) { states_.manage(std::move(value)); }
  // The state of type T; every state the commands take is registered at start.
  template <class T>
  std::shared_ptr<T> state() const { return states_.try_get<T>(); }

  // The platform exists once the application is built; commands only run after that.
  void attach_platform(platform::Platform& platform) { platform_ = &platform; }
  platform::Platform& platform() { return *platform_; }
  TaskRuntime& runtime() { return runtime_; }

  // Emits `event` to the page and to the shell's listeners of that name.
  void emit(std::string_view event, std::string payload_json);
  // Shell-side listener for an event (for example "deep-link://new-url"); stays for the run.
  void listen(std::string event, Listener listener);

  // Posts `job` to the main thread and returns a future for its result. The future holds
  // nothing (broken promise) when the main loop is gone.
  template <class Fn>
  auto run_on_main(Fn job) -> std::future<decltype(job())> {
    using R = decltype(job());
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    platform_->post_to_main([promise, job = std::move(job)]() mutable {
      if constexpr (std::is_void_v<R>) {
        job();
        promise->set_value();
      } else {
        promise->set_value(job());
      }
    });
    return future;
  }

 private:
  platform::Platform* platform_ = nullptr;
  std::unique_ptr<TaskRuntime> owned_runtime_;
  TaskRuntime& runtime_;
  ManagedStates states_;
  std::mutex listeners_mutex_;
  std::unordered_map<std::string, std::vector<Listener>> listeners_;
};

}  // namespace qv
