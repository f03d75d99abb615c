// The embedded UI asset table as the generated source lays it out, and the path hash that
// the build-time packer and the run-time lookup must agree on. Only plain types and small
// inline helpers here: the generated source includes this header and nothing heavier.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace qv {

// One file of the UI's build output: its key ("/index.html", "/assets/…"), its content
// type, its brotli-compressed bytes and its original size.
struct EmbeddedAsset {
  std::string_view path;
  std::string_view content_type;
  std::span<const std::uint8_t> compressed;
  std::size_t size;
};

namespace asset_table {

// The three values a path hashes to: its bucket and the two factors the bucket's
// displacement combines into a slot.
struct PathHash {
  std::uint32_t bucket;
  std::uint32_t f1;
  std::uint32_t f2;
};

// Per bucket: the pair that moves every key of the bucket to a free slot.
struct Displacement {
  std::uint32_t d1;
  std::uint32_t d2;
};

namespace detail {
inline std::uint64_t mix64(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}
// Little-endian load of up to 8 bytes, independent of the host's byte order (the packer
// may run on another machine than the program).
inline std::uint64_t load_le(const char* bytes, std::size_t count) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < count; ++i) word |= std::uint64_t(static_cast<unsigned char>(bytes[i])) << (8 * i);
  return word;
}
}  // namespace detail

// Seeded hash of a path, a word at a time, with a full avalanche at the end.
inline PathHash hash_path(std::string_view path, std::uint64_t seed) {
  constexpr std::uint64_t kMul = 0x9e3779b97f4a7c15ULL;
  std::uint64_t h = seed ^ (std::uint64_t(path.size()) * kMul);
  const char* p = path.data();
  std::size_t left = path.size();
  for (; left >= 8; left -= 8, p += 8) {
    h = (h ^ detail::load_le(p, 8)) * kMul;
    h ^= h >> 29;
  }
  if (left > 0) {
    h = (h ^ detail::load_le(p, left)) * kMul;
    h ^= h >> 29;
  }
  h = detail::mix64(h);
  const std::uint64_t spread = h * kMul;
  return {static_cast<std::uint32_t>(spread >> 32), static_cast<std::uint32_t>(h),
          static_cast<std::uint32_t>(h >> 32)};
}

// Bucket of a hash among `bucket_count` (multiply-shift instead of a division).
inline std::size_t bucket_of(const PathHash& hash, std::size_t bucket_count) {
  return static_cast<std::size_t>((std::uint64_t(hash.bucket) * bucket_count) >> 32);
}

// Slot of a hash once its bucket's displacement is applied.
inline std::size_t slot_of(const PathHash& hash, Displacement displacement, std::size_t slot_count) {
  const std::uint32_t mixed = hash.f2 + hash.f1 * displacement.d1 + displacement.d2;
  return mixed % static_cast<std::uint32_t>(slot_count);
}

// Defined by the generated source. `kAssets` is in slot order: the record of a key is
// at the slot its hash and its bucket's displacement give.
extern const std::uint64_t kSeed;
extern const std::span<const EmbeddedAsset> kAssets;
extern const std::span<const Displacement> kDisplacements;

}  // namespace asset_table
}  // namespace qv
