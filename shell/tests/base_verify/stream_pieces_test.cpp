// The building blocks of the fast verification: the BLAKE2b backends and the ring that
// hands pieces of a stream from one thread to another.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "base_verify/archive_fixtures.h"
#include "sidecar/bootstrap/blake2b512.h"
#include "sidecar/bootstrap/piece_ring.h"

namespace qv {
namespace {
using namespace qv::testing_support;

// Writes two lower-case digits per byte, high half first, so 0xBA becomes "ba".
std::string hex(const std::array<std::uint8_t, 64>& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
  }
  return out;
}

TEST(Blake2b512, BothBackendsGiveTheStandardDigest) {
  // RFC 7693, appendix A: BLAKE2b-512("abc").
  const std::string expected =
      "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
      "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923";
  // Each backend is held against the published value, not just against the other, so an error
  // common to both would show.
  for (const auto backend : {Blake2bBackend::openssl, Blake2bBackend::libsodium}) {
    SCOPED_TRACE(std::string(blake2b_backend_name(backend)));
    Blake2b512 hash(backend);
    hash.update("abc", 3);
    EXPECT_EQ(hex(hash.finish()), expected);
  }
}

TEST(Blake2b512, BackendsAgreeOnUnevenPiecesOfALongInput) {
  // The extra 17 bytes make the length no multiple of the 128-byte BLAKE2b block, so the last
  // block is a partial one.
  const std::string data = random_bytes(3 * 1024 * 1024 + 17, 5);
  Blake2b512 whole(Blake2bBackend::libsodium);
  whole.update(data.data(), data.size());
  Blake2b512 pieces(Blake2bBackend::openssl);
  // The steps grow as 1, 4, 13, 40 and so on, so pieces begin and end in the middle of blocks; min
  // cuts the last one to what remains.
  for (std::size_t offset = 0, step = 1; offset < data.size(); offset += step, step = step * 3 + 1) {
    pieces.update(data.data() + offset, std::min(step, data.size() - offset));
  }
  EXPECT_EQ(hex(pieces.finish()), hex(whole.finish()));
}

// The choice has to stay the same within a process, and a hash built without an argument must
// follow it.
TEST(Blake2b512, TheCalibratedChoiceIsMadeOnceAndUsedByDefault) {
  const Blake2bBackend chosen = preferred_blake2b_backend();
  EXPECT_EQ(preferred_blake2b_backend(), chosen);
  EXPECT_EQ(Blake2b512().backend(), chosen);
}

TEST(PieceRing, HandsEveryPieceOverInOrderAcrossManyTurnsOfTheRing) {
  PieceRing ring(/*piece_bytes=*/16, /*pieces=*/4);
  const std::string stream = random_bytes(10'000, 9);
  std::thread producer([&] {
    std::size_t offset = 0;
    for (std::size_t i = 0; offset < stream.size(); ++i) {
      char* piece = ring.acquire();
      ASSERT_NE(piece, nullptr);
      // Sizes cycle through 1 to 16, so 10,000 bytes take well over 1,000 pieces through only 4
      // slots.
      const std::size_t size = std::min<std::size_t>(1 + i % 16, stream.size() - offset);
      std::memcpy(piece, stream.data() + offset, size);
      ring.publish(size);
      offset += size;
    }
    // Ends the consumer's loop: next() gives no piece once the ring is closed and emptied.
    ring.close();
  });
  std::string received;
  while (const auto piece = ring.next()) {
    // The bytes must be copied before release(), because the producer may then overwrite the slot.
    received.append(piece->data, piece->size);
    ring.release();
  }
  producer.join();
  EXPECT_EQ(received, stream);
}

TEST(PieceRing, CancellingReleasesAProducerWaitingOnAFullRing) {
  // With two slots and a consumer that never calls release(), the producer soon has to wait in
  // acquire(). After cancel(), acquire() must return null, which ends its loop.
  PieceRing ring(8, 2);
  std::thread producer([&] {
    while (char* piece = ring.acquire()) {
      std::memset(piece, 'x', 8);
      ring.publish(8);
    }
  });
  ASSERT_TRUE(ring.next().has_value());  // the consumer takes one piece and then gives up
  // Gives the producer time to fill the ring, so that cancel() normally meets it while it waits.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ring.cancel();
  producer.join();  // hangs if the waiting producer is never woken
}

}  // namespace
}  // namespace qv
