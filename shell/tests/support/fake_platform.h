// A platform for tests: the "main thread" is a queue the test drains, events are recorded.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/invoke.h"
#include "platform/platform.h"

namespace qv::testing {

class FakePlatform : public platform::Platform {
 public:
  bool post_to_main(std::function<void()> job) override {
    {
      std::lock_guard lock(mutex_);
      if (!loop_alive) return false;
      jobs_.push_back(std::move(job));
    }
    cv_.notify_all();
    return true;
  }
  // Runs posted jobs on the calling thread (the test's "main thread").
  void drain_main() {
    for (;;) {
      std::function<void()> job;
      {
        std::lock_guard lock(mutex_);
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }
  void emit_to_page(std::string_view event, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    events.emplace_back(std::string(event), std::move(payload_json));
  }
  void present_main_window() override {
    std::lock_guard lock(mutex_);
    ++presented;
  }
  std::optional<std::string> open_url(const std::string& url) override {
    std::lock_guard lock(mutex_);
    opened_urls.push_back(url);
    return open_url_error;
  }
  std::optional<std::filesystem::path> resource_dir() const override { return resource; }
  std::optional<std::filesystem::path> app_data_dir() const override { return app_data; }
  std::optional<std::filesystem::path> app_log_dir() const override { return log; }

  std::vector<std::pair<std::string, std::string>> recorded_events() {
    std::lock_guard lock(mutex_);
    return events;
  }

  bool loop_alive = true;
  int presented = 0;
  std::vector<std::pair<std::string, std::string>> events;
  std::vector<std::string> opened_urls;
  std::optional<std::string> open_url_error;
  std::optional<std::filesystem::path> resource, app_data, log;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
};

// Records the one answer a page call gets; lets a test wait for it.
class RecordingResponder : public Responder {
 public:
  void resolve(std::string json) override { settle(true, std::move(json)); }
  void reject(std::string json) override { settle(false, std::move(json)); }

  // Waits up to `seconds` for the answer; false when none came.
  bool wait(double seconds = 10) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return answers_ > 0; });
  }
  bool resolved() const { return resolved_; }
  const std::string& json() const { return json_; }
  int answers() const { return answers_; }

 private:
  void settle(bool ok, std::string json) {
    {
      std::lock_guard lock(mutex_);
      ++answers_;
      resolved_ = ok;
      json_ = std::move(json);
    }
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  int answers_ = 0;
  bool resolved_ = false;
  std::string json_;
};

}  // namespace qv::testing
