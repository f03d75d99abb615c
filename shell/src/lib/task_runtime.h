// The async runtime: a pool of worker threads for the asynchronous commands, the
// provisioning task and the sign-in callback tasks. Tasks may block (HTTP, waits), so
// the pool grows when every worker is busy (idle workers wait for the next task).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qv {

class TaskRuntime {
 public:
  explicit TaskRuntime(std::size_t core_threads = 4, std::size_t max_threads = 256);
  ~TaskRuntime();  // finishes the queued tasks, then joins every worker
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Starts `task` on a worker; nothing waits for it.
  void spawn(std::function<void()> task);
  // True when no task is queued or running.
  bool idle();

 private:
  void worker_loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
  std::size_t idle_ = 0;
  std::size_t core_threads_;
  std::size_t max_threads_;
  bool stopping_ = false;
};

}  // namespace qv
