/*
 * Hashes a stream with BLAKE2b-512 through OpenSSL or libsodium, whichever wins a short timing
 * run. The first request for the preferred backend times both and keeps the winner in a static.
 * Each hash object then holds the state of one backend, and its calls branch on that. Feed it with
 * any number of updates and finish it once, since finishing closes the library's state.
 */
#include "sidecar/bootstrap/blake2b512.h"

#include <chrono>
#include <vector>

namespace qv {
namespace {

bool openssl_has_blake2b() {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  return ctx && EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) == 1;
}

// Best of a few rounds, the two backends taking turns, so that a moment of load on a
// shared machine does not decide the choice.
Blake2bBackend calibrate() {
  if (!openssl_has_blake2b()) return Blake2bBackend::libsodium;
  if (sodium_init() < 0) return Blake2bBackend::openssl;
  constexpr std::size_t kSampleBytes = 256 * 1024;
  // The loop below hashes a whole piece each time, so the sample size must stay a multiple of
  // this: 256 KiB makes four updates.
  constexpr std::size_t kPieceBytes = 64 * 1024;
  constexpr int kRounds = 5;
  std::vector<unsigned char> sample(kSampleBytes);
  for (std::size_t i = 0; i < sample.size(); ++i) sample[i] = static_cast<unsigned char>(i * 131 + (i >> 9));

  using Clock = std::chrono::steady_clock;
  const auto time_one = [&](Blake2bBackend backend) {
    const auto start = Clock::now();
    // The backend is named explicitly because the default argument would re-enter
    // preferred_blake2b_backend while its static is still being initialised.
    Blake2b512 hash(backend);
    for (std::size_t offset = 0; offset < sample.size(); offset += kPieceBytes) {
      hash.update(sample.data() + offset, kPieceBytes);
    }
    // The volatile store uses the digest, so the optimiser cannot drop the work being timed.
    volatile std::uint8_t sink = hash.finish()[0];
    (void)sink;
    return Clock::now() - start;
  };
  auto best_openssl = Clock::duration::max();
  auto best_sodium = Clock::duration::max();
  for (int round = 0; round < kRounds; ++round) {
    best_openssl = std::min(best_openssl, time_one(Blake2bBackend::openssl));
    best_sodium = std::min(best_sodium, time_one(Blake2bBackend::libsodium));
  }
  return best_sodium < best_openssl ? Blake2bBackend::libsodium : Blake2bBackend::openssl;
}

}  // namespace

std::string_view blake2b_backend_name(Blake2bBackend backend) {
  return backend == Blake2bBackend::openssl ? "OpenSSL EVP" : "libsodium";
}

Blake2bBackend preferred_blake2b_backend() {
  static const Blake2bBackend chosen = calibrate();
  return chosen;
}

Blake2b512::Blake2b512(Blake2bBackend backend) : backend_(backend) {
  if (backend_ == Blake2bBackend::openssl) {
    evp_.reset(EVP_MD_CTX_new());
    // A failed OpenSSL setup switches backend_ before the next test, which then initialises the
    // libsodium state; backend() may therefore differ from the one asked for.
    if (!evp_ || EVP_DigestInit_ex(evp_.get(), EVP_blake2b512(), nullptr) != 1) {
      evp_.reset();
      backend_ = Blake2bBackend::libsodium;
    }
  }
  if (backend_ == Blake2bBackend::libsodium) crypto_generichash_init(&sodium_, nullptr, 0, 64);
}

void Blake2b512::update(const void* data, std::size_t size) {
  if (backend_ == Blake2bBackend::openssl) {
    EVP_DigestUpdate(evp_.get(), data, size);
  } else {
    crypto_generichash_update(&sodium_, static_cast<const unsigned char*>(data), size);
  }
}

std::array<std::uint8_t, 64> Blake2b512::finish() {
  std::array<std::uint8_t, 64> out{};
  if (backend_ == Blake2bBackend::openssl) {
    unsigned int length = 0;
    EVP_DigestFinal_ex(evp_.get(), out.data(), &length);
  } else {
    crypto_generichash_final(&sodium_, out.data(), out.size());
  }
  return out;
}

}  // namespace qv
