#include "lib/task_runtime.h"

#include <chrono>
#include <cstdio>
#include <exception>

namespace qv {
namespace {

// Nothing a task throws ends its worker (an escaping exception would end the program).
// The task is destroyed here, before the caller takes the queue's lock again: what its
// captures do when they go (an unanswered call is rejected) runs without that lock.
void run_task(std::function<void()> task) {
  try {
    task();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "task panicked: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "task panicked: unknown exception\n");
  }
  task = nullptr;
}

}  // namespace

TaskRuntime::TaskRuntime(std::size_t core_threads, std::size_t max_threads)
    : core_threads_(core_threads == 0 ? 1 : core_threads), max_threads_(max_threads) {}

TaskRuntime::~TaskRuntime() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& worker : workers_) worker.join();
}

void TaskRuntime::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    // A new worker only when nobody is idle, so a blocked task never holds up the others.
    if (idle_ < queue_.size() && workers_.size() < max_threads_) {
      workers_.emplace_back([this] { worker_loop(); });
    }
  }
  wake_.notify_one();
}

bool TaskRuntime::idle() {
  std::lock_guard lock(mutex_);
  return queue_.empty() && idle_ == workers_.size();
}

void TaskRuntime::worker_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;  // stopping and drained
    auto task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    run_task(std::move(task));
    lock.lock();
  }
}

}  // namespace qv
