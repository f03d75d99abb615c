// Jobs for the GLib main loop, posted from any thread and run in posting order: one queue
// and at most one pending idle source, so a burst of posts costs one wake-up.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace qv::platform::gtk {

class MainQueue : public std::enable_shared_from_this<MainQueue> {
 public:
  static std::shared_ptr<MainQueue> create() { return std::shared_ptr<MainQueue>(new MainQueue()); }

  // False once the queue is closed: the job is dropped and will never run.
  bool post(std::function<void()> job);
  // Refuses every later post and drops the jobs not run yet. Main thread only.
  void close();

 private:
  MainQueue() = default;
  static int dispatch(void* data);  // the idle callback (a gboolean)
  void run_pending();

  std::mutex mutex_;
  std::deque<std::function<void()>> jobs_;
  bool scheduled_ = false;
  bool closed_ = false;
};

}  // namespace qv::platform::gtk
