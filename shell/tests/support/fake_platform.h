// A platform for tests: the "main thread" is a queue the test drains, events are recorded.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/invoke.h"
#include "platform/platform.h"

namespace qv::testing {

// Code under test may call this from other threads while the test looks on, so one mutex guards
// the queues and the logs. The public fields are read without it; `recorded_events`,
// `take_child_calls`, `queued_jobs` and `delayed_delays` lock and hand out values that later calls
// cannot change.
class FakePlatform : public platform::Platform {
 public:
  using ChildViewRect = platform::ChildViewRect;
  using ChildNavigationHandler = platform::ChildNavigationHandler;

  bool post_to_main(std::function<void()> job) override {
    {
      std::lock_guard lock(mutex_);
      // False tells the caller that the job was not queued and will not run.
      if (!loop_alive) return false;
      jobs_.push_back(std::move(job));
    }
    cv_.notify_all();
    return true;
  }
  // Runs posted jobs on the calling thread (the test's "main thread").
  void drain_main() {
    // Looks at the queue again after each job, so jobs posted by a running job are run in the same
    // call.
    for (;;) {
      std::function<void()> job;
      {
        std::lock_guard lock(mutex_);
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // Runs with the mutex released, since a job may post again or call the platform, and locking
      // this mutex twice on one thread would deadlock.
      job();
    }
  }
  // Delayed jobs wait here until the test runs them (`run_delayed`), whatever their delay.
  void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> job) override {
    std::lock_guard lock(mutex_);
    delayed_.emplace_back(delay, std::move(job));
  }
  // Runs the delayed jobs posted so far, in posting order; answers how many ran.
  std::size_t run_delayed() {
    std::deque<std::pair<std::chrono::milliseconds, std::function<void()>>> due;
    {
      std::lock_guard lock(mutex_);
      // Takes the whole queue at once. A job that posts another delayed job while it runs leaves
      // that one for the next call, and the returned count does not include it.
      due.swap(delayed_);
    }
    for (auto& [delay, job] : due) job();
    return due.size();
  }
  // Lists the delays of the jobs still waiting, in posting order, so a test can check a timeout's
  // length without running it.
  std::vector<std::chrono::milliseconds> delayed_delays() {
    std::lock_guard lock(mutex_);
    std::vector<std::chrono::milliseconds> delays;
    for (const auto& [delay, job] : delayed_) delays.push_back(delay);
    return delays;
  }
  void close_main_window() override {
    std::lock_guard lock(mutex_);
    ++main_window_closes;
  }
  void emit_to_page(std::string_view event, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    // Stores copies, because the event name is only a view of the caller's text.
    events.emplace_back(std::string(event), std::move(payload_json));
  }
  void present_main_window() override {
    std::lock_guard lock(mutex_);
    ++presented;
  }
  std::optional<std::string> open_url(const std::string& url) override {
    std::lock_guard lock(mutex_);
    // The URL is recorded even when `open_url_error` makes the call fail.
    opened_urls.push_back(url);
    return open_url_error;
  }
  std::optional<std::filesystem::path> resource_dir() const override { return resource; }
  std::optional<std::filesystem::path> app_data_dir() const override { return app_data; }
  std::optional<std::filesystem::path> app_log_dir() const override { return log; }

  // Child web views: a registry by label and a log of every call ("position 1 2", "show"…).
  struct FakeChild {
    std::string url;
    ChildViewRect rect;
    bool visible = true;
    ChildNavigationHandler handler;
  };
  // Knows a single window, "main", which a test can take away through `window_present`.
  bool has_window(std::string_view label) const override { return label == "main" && window_present; }
  bool has_child_view(std::string_view label) const override {
    std::lock_guard lock(mutex_);
    return children.count(std::string(label)) > 0;
  }
  std::optional<std::string> add_child_view(std::string_view window_label, std::string_view label,
                                            const std::string& url, ChildNavigationHandler handler,
                                            const ChildViewRect& rect) override {
    std::lock_guard lock(mutex_);
    // Logged before the failure check, so a refused call shows up in the log as well. The entry
    // names the window and the URL but not the label.
    child_calls.push_back("add " + std::string(window_label) + " " + url);
    if (auto error = failure_for("add")) return error;
    // Adding under a label already in use replaces the earlier child, and the new one starts
    // visible.
    children[std::string(label)] = FakeChild{url, rect, true, std::move(handler)};
    return std::nullopt;
  }
  std::optional<std::string> set_child_view_position(std::string_view label, double x, double y) override {
    // For x = 10.5 and y = 20 the log entry reads "position 10.5 20".
    return child_step(label, "position " + number(x) + " " + number(y), [&](FakeChild& c) { c.rect.x = x, c.rect.y = y; });
  }
  std::optional<std::string> set_child_view_size(std::string_view label, double width, double height) override {
    return child_step(label, "size " + number(width) + " " + number(height),
                      [&](FakeChild& c) { c.rect.width = width, c.rect.height = height; });
  }
  std::optional<std::string> evaluate_in_child_view(std::string_view label, const std::string& script) override {
    // The script is only logged, not run, and the child stays as it was.
    return child_step(label, "script " + script, [](FakeChild&) {});
  }
  std::optional<std::string> show_child_view(std::string_view label) override {
    return child_step(label, "show", [](FakeChild& c) { c.visible = true; });
  }
  std::optional<std::string> hide_child_view(std::string_view label) override {
    return child_step(label, "hide", [](FakeChild& c) { c.visible = false; });
  }
  std::optional<std::string> close_child_view(std::string_view label) override {
    auto error = child_step(label, "close", [](FakeChild&) {});
    // Locked only now because `child_step` takes and releases the same mutex itself. When that
    // step fails, the child stays registered.
    std::lock_guard lock(mutex_);
    if (!error) children.erase(std::string(label));
    return error;
  }
  // Logged as "clear"; answered at once with `clear_error`, or kept in `pending_clear` (to be
  // answered by the test) while `hold_clear` is set.
  void clear_child_data(std::function<void(std::optional<std::string>)> done) override {
    {
      std::lock_guard lock(mutex_);
      child_calls.push_back("clear");
      if (hold_clear) {
        // Only one callback is kept, so a second held clear replaces the first.
        pending_clear = std::move(done);
        return;
      }
    }
    // Called outside the lock, so the callback may use this platform again.
    done(clear_error);
  }
  // Takes the loop down: queued jobs are dropped unrun, later posts are refused.
  void end_loop() {
    // Delayed jobs are kept in a queue of their own, which this does not touch.
    std::lock_guard lock(mutex_);
    loop_alive = false;
    jobs_.clear();
  }
  std::size_t queued_jobs() {
    std::lock_guard lock(mutex_);
    return jobs_.size();
  }
  std::vector<std::string> take_child_calls() {
    std::lock_guard lock(mutex_);
    // Empties the log as it reads it, so each call returns only what was logged since the one
    // before.
    return std::exchange(child_calls, {});
  }

  std::optional<std::string> clear_error;
  bool hold_clear = false;
  std::function<void(std::optional<std::string>)> pending_clear;
  std::map<std::string, FakeChild> children;
  std::vector<std::string> child_calls;
  bool window_present = true;
  // The first word of a call ("add", "size", "show"…) that fails with "boom".
  std::string failing_step;

  std::vector<std::pair<std::string, std::string>> recorded_events() {
    std::lock_guard lock(mutex_);
    return events;
  }

  bool loop_alive = true;
  int presented = 0;
  int main_window_closes = 0;
  std::vector<std::pair<std::string, std::string>> events;
  std::vector<std::string> opened_urls;
  std::optional<std::string> open_url_error;
  std::optional<std::filesystem::path> resource, app_data, log;

 private:
  // Keeps log entries short and predictable: 100 is first written as "100.000000", loses its zeros
  // to become "100." and then the dot, while 10.5 ends as "10.5".
  static std::string number(double value) {
    std::string text = std::to_string(value);
    text.erase(text.find_last_not_of('0') + 1);
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
  }
  std::optional<std::string> failure_for(std::string_view call) const {
    // Compares only the start of the call, so "size" also matches "size 300 200". The check for an
    // empty step is needed because every text starts with the empty one, and every call would
    // fail.
    if (!failing_step.empty() && call.starts_with(failing_step)) return std::string("boom");
    return std::nullopt;
  }
  template <class Change>
  std::optional<std::string> child_step(std::string_view label, std::string call, Change change) {
    // Shared path of the calls on an existing child: log, find the label, apply a planned failure,
    // then change the child. An unknown label is reported ahead of "boom", and in both cases the
    // entry is logged but no child changes.
    std::lock_guard lock(mutex_);
    child_calls.push_back(call);
    auto it = children.find(std::string(label));
    if (it == children.end()) return "webview not found: " + std::string(label);
    if (auto error = failure_for(call)) return error;
    change(it->second);
    return std::nullopt;
  }

  // Mutable so that const lookups such as `has_child_view` can lock it.
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::deque<std::pair<std::chrono::milliseconds, std::function<void()>>> delayed_;
};

// Records the one answer a page call gets; lets a test wait for it.
class RecordingResponder : public Responder {
 public:
  void resolve(std::string json) override { settle(true, std::move(json)); }
  void reject(std::string json) override { settle(false, std::move(json)); }

  // Waits up to `seconds` for the answer; false when none came.
  bool wait(double seconds = 10) {
    std::unique_lock lock(mutex_);
    // The condition is checked before sleeping, so an answer that came before the call returns
    // true at once, and a wakeup without an answer does not end the wait.
    return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return answers_ > 0; });
  }
  bool resolved() const { return resolved_; }
  // Refers to the stored text itself, so a later answer changes what the caller sees.
  const std::string& json() const { return json_; }
  // Counts every answer, so a test can tell when a call was answered twice. The other two
  // accessors show only the latest one.
  int answers() const { return answers_; }

 private:
  void settle(bool ok, std::string json) {
    {
      // All three fields change under one lock, so a waiter that sees the count also sees the
      // matching result and text.
      std::lock_guard lock(mutex_);
      ++answers_;
      resolved_ = ok;
      json_ = std::move(json);
    }
    // Notifies after the lock is released, so a woken waiter need not wait for it again.
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  int answers_ = 0;
  bool resolved_ = false;
  std::string json_;
};

}  // namespace qv::testing
