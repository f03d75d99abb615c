// Run-time side of the embedded asset table: the perfect-hash lookup and brotli decoding.
// Built into each asset library next to its generated table (see cmake/EmbedAssets.cmake).
#include <brotli/decode.h>

#include "lib/assets.h"

namespace qv {

const EmbeddedAsset* find_embedded_asset(std::string_view path) {
  using namespace asset_table;
  if (kAssets.empty()) return nullptr;
  const PathHash hash = hash_path(path, kSeed);
  const Displacement displacement = kDisplacements[bucket_of(hash, kDisplacements.size())];
  const EmbeddedAsset& candidate = kAssets[slot_of(hash, displacement, kAssets.size())];
  return candidate.path == path ? &candidate : nullptr;
}

std::span<const EmbeddedAsset> embedded_assets() { return asset_table::kAssets; }

Result<std::string> decompress_asset(const EmbeddedAsset& asset) {
  // The original size is known, so one call decodes straight into the final buffer; a
  // stream that wants more room than that, or ends short of it, does not match its record.
  std::string bytes(asset.size, '\0');
  std::size_t decoded = bytes.size();
  const BrotliDecoderResult result = BrotliDecoderDecompress(
      asset.compressed.size(), asset.compressed.data(), &decoded, reinterpret_cast<std::uint8_t*>(bytes.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size) {
    return fail(AppError{.message = "embedded asset " + std::string(asset.path) +
                                    " does not decode to its recorded " + std::to_string(asset.size) + " bytes"});
  }
  return bytes;
}

}  // namespace qv
