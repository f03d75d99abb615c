// BLAKE2b-512 (unkeyed) over the implementation that is faster on this processor: OpenSSL's
// and libsodium's trade places from one CPU generation to the next, and this hash is the
// slowest step of the archive verification.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include <openssl/evp.h>
#include <sodium.h>

namespace qv {

enum class Blake2bBackend { openssl, libsodium };

std::string_view blake2b_backend_name(Blake2bBackend backend);

// Timed once per process on a few hundred KiB (a few milliseconds), then kept. OpenSSL
// builds without BLAKE2b leave libsodium.
Blake2bBackend preferred_blake2b_backend();

class Blake2b512 {
 public:
  explicit Blake2b512(Blake2bBackend backend = preferred_blake2b_backend());
  void update(const void* data, std::size_t size);
  std::array<std::uint8_t, 64> finish();
  Blake2bBackend backend() const { return backend_; }

 private:
  struct EvpMdCtxDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
  };

  Blake2bBackend backend_;
  std::unique_ptr<EVP_MD_CTX, EvpMdCtxDeleter> evp_;
  crypto_generichash_state sodium_{};
};

}  // namespace qv
