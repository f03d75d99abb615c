// A single-value channel: the sender replaces the value, receivers read the latest one
// and can wait for the next change. Copies of a sender or receiver share one channel.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>
#include <mutex>
#include <utility>

namespace qv {

template <class T>
class WatchChannel {
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    T value;
    std::uint64_t version = 0;
    std::vector<std::function<void(const T&)>> observers;
    explicit Shared(T initial) : value(std::move(initial)) {}
  };

 public:
  class Sender {
   public:
    void send(T value) const {
      {
        std::lock_guard lock(shared_->mutex);
        shared_->value = std::move(value);
        ++shared_->version;
        for (const auto& observer : shared_->observers) observer(shared_->value);
      }
      shared_->changed.notify_all();
    }
    // Wakes every receiver waiting for a change, as a send would, and leaves the value as it
    // is: for news the receivers read beside the value. Observers are not called.
    void notify() const {
      {
        std::lock_guard lock(shared_->mutex);
        ++shared_->version;
      }
      shared_->changed.notify_all();
    }
    T current() const {
      std::lock_guard lock(shared_->mutex);
      return shared_->value;
    }

   private:
    friend class WatchChannel;
    explicit Sender(std::shared_ptr<Shared> s) : shared_(std::move(s)) {}
    std::shared_ptr<Shared> shared_;
  };

  class Receiver {
   public:
    // The latest value; marks it as seen.
    T borrow_and_update() {
      std::lock_guard lock(shared_->mutex);
      seen_ = shared_->version;
      return shared_->value;
    }
    T borrow() const {
      std::lock_guard lock(shared_->mutex);
      return shared_->value;
    }
    // Waits until the value changes after the last one seen, or until the deadline.
    // Returns false on timeout.
    bool changed_until(std::chrono::steady_clock::time_point deadline) {
      std::unique_lock lock(shared_->mutex);
      const bool changed =
          shared_->changed.wait_until(lock, deadline, [&] { return shared_->version != seen_; });
      if (changed) seen_ = shared_->version;
      return changed;
    }
    // Waits until `pred(value)` holds; returns the value that satisfied it, or nothing on timeout.
    template <class Pred>
    bool wait_for(Pred pred, std::chrono::steady_clock::time_point deadline, T* out = nullptr) {
      std::unique_lock lock(shared_->mutex);
      const bool ok = shared_->changed.wait_until(lock, deadline, [&] { return pred(shared_->value); });
      if (ok && out) *out = shared_->value;
      seen_ = shared_->version;
      return ok;
    }

    // Calls `observer` with every value sent from now on, in order, on the sender's thread
    // (under the channel's lock: it must not touch the channel).
    void observe(std::function<void(const T&)> observer) {
      std::lock_guard lock(shared_->mutex);
      shared_->observers.push_back(std::move(observer));
    }

   private:
    friend class WatchChannel;
    explicit Receiver(std::shared_ptr<Shared> s) : shared_(std::move(s)), seen_(shared_->version) {}
    std::shared_ptr<Shared> shared_;
    std::uint64_t seen_;
  };

  explicit WatchChannel(T initial) : shared_(std::make_shared<Shared>(std::move(initial))) {}
  Sender sender() const { return Sender(shared_); }
  Receiver receiver() const { return Receiver(shared_); }

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace qv
