// Pieces of a stream handed from one producing thread to one consuming thread through a
// fixed ring of equal-sized buffers. Each side runs without locking while the ring has
// room (producer) or data (consumer); a side that has to wait sleeps until half the ring
// is ready for it, so a stream costs a few hundred wake-ups, not one per piece.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace qv {

class PieceRing {
 public:
  struct Piece {
    const char* data;
    std::size_t size;
  };

  PieceRing(std::size_t piece_bytes, std::size_t pieces)
      : piece_bytes_(piece_bytes), pieces_(pieces), batch_(pieces / 2 > 0 ? pieces / 2 : 1),
        storage_(piece_bytes * pieces), sizes_(pieces) {}
  PieceRing(const PieceRing&) = delete;
  PieceRing& operator=(const PieceRing&) = delete;

  std::size_t piece_bytes() const { return piece_bytes_; }

  // Producer: the buffer to fill next (piece_bytes() long), waiting while the ring is
  // full; nullptr once the consumer has cancelled.
  char* acquire() {
    const std::uint64_t produced = produced_.load(std::memory_order_relaxed);
    if (produced - consumed_.load(std::memory_order_acquire) == pieces_) {
      wait_until(producer_, [&] { return pieces_ - (produced - consumed_.load()) >= batch_; });
    }
    if (cancelled_.load(std::memory_order_acquire)) return nullptr;
    return slot(produced);
  }
  // Producer: hands over the buffer from acquire(), holding `size` bytes.
  void publish(std::size_t size) {
    const std::uint64_t produced = produced_.load(std::memory_order_relaxed);
    sizes_[produced % pieces_] = size;
    produced_.store(produced + 1);
    if (consumer_.waiting.load() && produced + 1 - consumed_.load() >= batch_) wake(consumer_);
  }
  // Producer: the stream has ended (or failed; the caller keeps why).
  void close() {
    closed_.store(true);
    wake(consumer_);
  }

  // Consumer: the next piece, waiting for it; nothing once the stream is closed and every
  // piece taken. The piece stays valid until release().
  std::optional<Piece> next() {
    const std::uint64_t consumed = consumed_.load(std::memory_order_relaxed);
    if (produced_.load(std::memory_order_acquire) == consumed) {
      wait_until(consumer_, [&] { return produced_.load() - consumed >= batch_ || closed_.load(); });
      if (produced_.load(std::memory_order_acquire) == consumed) return std::nullopt;
    }
    return Piece{slot(consumed), sizes_[consumed % pieces_]};
  }
  // Consumer: gives back the piece from next().
  void release() {
    const std::uint64_t consumed = consumed_.load(std::memory_order_relaxed) + 1;
    consumed_.store(consumed);
    if (producer_.waiting.load() && pieces_ - (produced_.load() - consumed) >= batch_) wake(producer_);
  }
  // Consumer: stops the stream early; the producer's next acquire() returns nullptr.
  void cancel() {
    cancelled_.store(true);
    wake(producer_);
  }

 private:
  struct Sleeper {
    std::atomic<bool> waiting{false};
    std::condition_variable wakeup;
  };

  char* slot(std::uint64_t index) { return storage_.data() + (index % pieces_) * piece_bytes_; }

  // The flag is raised before the condition is read again (both sequentially consistent),
  // and the other side reads the flag after changing its counter: either this side sees
  // the change or the other side sees the flag and wakes it under the lock.
  template <class Ready>
  void wait_until(Sleeper& side, Ready ready) {
    std::unique_lock lock(mutex_);
    for (;;) {
      side.waiting.store(true);
      if (ready() || closed_.load() || cancelled_.load()) break;
      side.wakeup.wait(lock);
    }
    side.waiting.store(false);
  }
  void wake(Sleeper& side) {
    { std::lock_guard lock(mutex_); }
    side.wakeup.notify_one();
  }

  const std::size_t piece_bytes_;
  const std::uint64_t pieces_;
  const std::uint64_t batch_;
  std::vector<char> storage_;
  std::vector<std::size_t> sizes_;
  std::atomic<std::uint64_t> produced_{0};
  std::atomic<std::uint64_t> consumed_{0};
  std::atomic<bool> closed_{false};
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;
  Sleeper producer_;
  Sleeper consumer_;
};

}  // namespace qv
