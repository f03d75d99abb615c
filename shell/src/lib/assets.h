// The UI's build output compiled into the program: lookup by path and decompression.
// The table itself lives in the `qv_assets` library (generated at build time).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "lib/assets_table.h"
#include "lib/result.h"

namespace qv {

// The record whose key is exactly `path` ("/index.html"); nullptr for any other text.
const EmbeddedAsset* find_embedded_asset(std::string_view path);
// Every record of the table, in no particular order.
std::span<const EmbeddedAsset> embedded_assets();
// The record's original bytes.
Result<std::string> decompress_asset(const EmbeddedAsset& asset);

}  // namespace qv
