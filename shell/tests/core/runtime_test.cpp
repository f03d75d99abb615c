/*
 * Exercises the task pool and the watch channel with real threads. The pool tests spawn closures
 * that report back through promises or an atomic counter, and they bound their waits at ten
 * seconds so that a stuck pool shows up as a failed expectation. The channel test has a second
 * thread send values while the test thread waits on a predicate.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <thread>

#include "lib/task_runtime.h"
#include "lib/watch_channel.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

TEST(TaskRuntime, BlockedTasksDoNotHoldUpLaterOnes) {
  TaskRuntime runtime(1);
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<int> blocked{0};
  for (int i = 0; i < 8; ++i) {
    runtime.spawn([&, released] {
      ++blocked;
      released.wait();
    });
  }
  std::promise<void> quick;
  runtime.spawn([&] { quick.set_value(); });
  // The quick task finishes although eight tasks block: the pool grew.
  EXPECT_EQ(quick.get_future().wait_for(10s), std::future_status::ready);
  // Makes the shared future ready, so the waits in all eight tasks return.
  release.set_value();
}

TEST(TaskRuntime, DestructionFinishesQueuedTasks) {
  // Declared outside the block so that it outlives the runtime, whose destructor must run all 100
  // tasks before the count is read.
  std::atomic<int> done{0};
  {
    TaskRuntime runtime(2);
    for (int i = 0; i < 100; ++i) runtime.spawn([&] { ++done; });
  }
  EXPECT_EQ(done.load(), 100);
}

TEST(TaskRuntime, ATaskThatThrowsDoesNotEndTheWorker) {
  TaskRuntime runtime(1, 1);
  // An exception that escaped a thread's function would call std::terminate and end the whole test
  // program.
  runtime.spawn([] { throw std::runtime_error("boom"); });
  std::promise<void> after;
  runtime.spawn([&] { after.set_value(); });
  EXPECT_EQ(after.get_future().wait_for(10s), std::future_status::ready);
}

TEST(WatchChannel, ReceiversSeeTheLatestValueAndWaitForChanges) {
  WatchChannel<std::optional<std::string>> channel(std::nullopt);
  auto rx = channel.receiver();
  auto tx = channel.sender();
  EXPECT_EQ(rx.borrow(), std::nullopt);
  EXPECT_FALSE(rx.changed_until(std::chrono::steady_clock::now() + 10ms));

  std::thread sender([&] {
    std::this_thread::sleep_for(20ms);
    tx.send(std::string("first"));
    tx.send(std::string("http://127.0.0.1:5000"));
  });
  std::optional<std::string> seen;
  // "first" does not satisfy the predicate, so the wait has to go on past it; if the second send
  // replaces it early, the receiver simply sees the later value.
  const bool got = rx.wait_for([](const auto& v) { return v && v->starts_with("http"); },
                               std::chrono::steady_clock::now() + 10s, &seen);
  sender.join();
  EXPECT_TRUE(got);
  EXPECT_EQ(seen, "http://127.0.0.1:5000");
  EXPECT_EQ(tx.current(), "http://127.0.0.1:5000");
}

}  // namespace
}  // namespace qv
