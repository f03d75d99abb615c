#include "platform/linux/main_queue.h"

#include <glib.h>

namespace qv::platform::gtk {
namespace {

// The idle source keeps the queue alive until it has run.
using QueueRef = std::shared_ptr<MainQueue>;
void release_queue_ref(gpointer data) { std::unique_ptr<QueueRef>(static_cast<QueueRef*>(data)); }

}  // namespace

bool MainQueue::post(std::function<void()> job) {
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    jobs_.push_back(std::move(job));
    schedule = !scheduled_;
    scheduled_ = true;
  }
  if (schedule) {
    auto ref = std::make_unique<QueueRef>(shared_from_this());
    g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::dispatch, ref.release(), release_queue_ref);
  }
  return true;
}

int MainQueue::dispatch(void* data) {
  (*static_cast<QueueRef*>(data))->run_pending();
  return G_SOURCE_REMOVE;
}

void MainQueue::run_pending() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(jobs_);
    scheduled_ = false;
  }
  for (auto& job : batch) {
    if (job) job();
  }
}

void MainQueue::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(jobs_);
  }
  // `dropped` is destroyed here, on the main thread, outside the lock.
}

}  // namespace qv::platform::gtk
