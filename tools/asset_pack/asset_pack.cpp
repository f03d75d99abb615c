// asset_pack: packs a folder (the UI's build output) into a C++ source for the shell.
//
//   asset_pack OUTPUT.cpp [FOLDER]
//
// Every regular file under FOLDER becomes a record keyed by its path from FOLDER with a
// leading "/", holding its content type, its brotli bytes (quality 11) and its original
// size. The records are laid out by a hash-and-displace perfect hash over the keys, so that
// the shell finds a path with one hash and one comparison (lib/assets_table.h). Without
// FOLDER the table is empty.
//
// The bytes are written as string literals: GCC reads a literal far faster than an
// initializer list of numbers, and no assembler or binary side files are needed.
#include <brotli/encode.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "lib/assets_table.h"

namespace fs = std::filesystem;
using qv::asset_table::Displacement;
using qv::asset_table::PathHash;

namespace {

struct PackedFile {
  std::string key;
  std::string content_type;
  std::string original;
  std::string compressed;
};

std::string_view content_type_for(std::string_view key) {
  const std::size_t slash = key.rfind('/');
  const std::string_view name = key.substr(slash == std::string_view::npos ? 0 : slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  const std::string_view extension = name.substr(dot + 1);
  struct Mapping {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr Mapping kTypes[] = {
      {"html", "text/html"},       {"js", "text/javascript"},  {"mjs", "text/javascript"},
      {"css", "text/css"},         {"json", "application/json"}, {"map", "application/json"},
      {"woff2", "font/woff2"},     {"png", "image/png"},       {"svg", "image/svg+xml"},
      {"bcmap", "application/octet-stream"}, {"pfb", "application/octet-stream"}, {"ttf", "font/ttf"},
  };
  for (const Mapping& mapping : kTypes) {
    if (mapping.extension == extension) return mapping.type;
  }
  return "application/octet-stream";
}

BrotliEncoderMode mode_for(std::string_view content_type) {
  if (content_type.starts_with("text/") || content_type == "application/json" || content_type == "image/svg+xml") {
    return BROTLI_MODE_TEXT;
  }
  if (content_type.starts_with("font/")) return BROTLI_MODE_FONT;
  return BROTLI_MODE_GENERIC;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("cannot read " + path.string());
  return bytes;
}

// The smallest standard window that holds the whole file: the best ratio brotli can
// reach without the large-window extension (which a plain decoder would refuse).
int window_bits_for(std::size_t size) {
  int bits = BROTLI_MIN_WINDOW_BITS;
  while (bits < BROTLI_MAX_WINDOW_BITS && (std::size_t{1} << bits) - 16 < size) ++bits;
  return bits;
}

std::string compress(const std::string& original, std::string_view content_type) {
  std::string out(BrotliEncoderMaxCompressedSize(original.size()), '\0');
  if (out.empty()) throw std::runtime_error("file too large to compress");
  std::size_t written = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, window_bits_for(original.size()), mode_for(content_type),
                             original.size(), reinterpret_cast<const std::uint8_t*>(original.data()), &written,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(written);
  return out;
}

std::vector<PackedFile> collect(const fs::path& folder) {
  std::vector<PackedFile> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    PackedFile file;
    // Appended rather than `"/" + …`, which trips a false -Wrestrict in GCC 12's string.
    file.key = "/";
    file.key += entry.path().lexically_relative(folder).generic_string();
    file.content_type = std::string(content_type_for(file.key));
    files.push_back(std::move(file));
  }
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
  return files;
}

// Quality 11 is slow (seconds for the script bundle), so files are compressed in parallel.
void read_and_compress(const fs::path& folder, std::vector<PackedFile>& files) {
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::mutex failure_mutex;
  auto worker = [&] {
    for (std::size_t i = next++; i < files.size(); i = next++) {
      try {
        PackedFile& file = files[i];
        file.original = read_file(folder / fs::path(file.key.substr(1)));
        file.compressed = compress(file.original, file.content_type);
      } catch (...) {
        std::lock_guard lock(failure_mutex);
        if (!failure) failure = std::current_exception();
      }
    }
  };
  const std::size_t count = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 16);
  std::vector<std::jthread> workers;
  for (std::size_t i = 0; i < count; ++i) workers.emplace_back(worker);
  workers.clear();
  if (failure) std::rethrow_exception(failure);
}

struct PerfectHash {
  std::uint64_t seed = 0;
  std::vector<Displacement> displacements;
  std::vector<std::size_t> slot_to_file;
};

// Hash and displace: keys fall into buckets of about four; the biggest buckets are placed
// first, each with the first displacement pair that sends all its keys to free slots.
std::optional<PerfectHash> try_build(const std::vector<PackedFile>& files, std::uint64_t seed) {
  const std::size_t n = files.size();
  const std::size_t bucket_count = std::max<std::size_t>(1, (n + 3) / 4);
  std::vector<PathHash> hashes;
  std::vector<std::vector<std::size_t>> buckets(bucket_count);
  for (std::size_t i = 0; i < n; ++i) {
    hashes.push_back(qv::asset_table::hash_path(files[i].key, seed));
    buckets[qv::asset_table::bucket_of(hashes.back(), bucket_count)].push_back(i);
  }
  std::vector<std::size_t> order(bucket_count);
  for (std::size_t b = 0; b < bucket_count; ++b) order[b] = b;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

  PerfectHash result{seed, std::vector<Displacement>(bucket_count, Displacement{0, 0}),
                     std::vector<std::size_t>(n, SIZE_MAX)};
  std::vector<std::size_t> claimed_by_try(n, 0);  // which try last claimed a slot
  std::size_t try_id = 0;
  std::vector<std::size_t> slots;
  for (const std::size_t b : order) {
    const auto& keys = buckets[b];
    if (keys.empty()) break;
    bool placed = false;
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        ++try_id;
        slots.clear();
        for (const std::size_t key : keys) {
          const std::size_t slot = qv::asset_table::slot_of(hashes[key], {d1, d2}, n);
          if (result.slot_to_file[slot] != SIZE_MAX || claimed_by_try[slot] == try_id) break;
          claimed_by_try[slot] = try_id;
          slots.push_back(slot);
        }
        if (slots.size() != keys.size()) continue;
        for (std::size_t k = 0; k < keys.size(); ++k) result.slot_to_file[slots[k]] = keys[k];
        result.displacements[b] = {d1, d2};
        placed = true;
      }
    }
    if (!placed) return std::nullopt;
  }
  return result;
}

PerfectHash build_perfect_hash(const std::vector<PackedFile>& files) {
  for (std::uint64_t attempt = 0; attempt < 1000; ++attempt) {
    const std::uint64_t seed = qv::asset_table::detail::mix64(0x51ed270b27a1f3c5ULL + attempt);
    if (auto built = try_build(files, seed)) return std::move(*built);
  }
  throw std::runtime_error("no perfect hash found for these paths");
}

// A C++ string literal body: printable ASCII as is, every other byte as a three-digit
// octal escape (three digits, so a following digit is never swallowed).
void append_literal_body(std::string& out, std::string_view bytes) {
  static constexpr char kOctal[] = "01234567";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && byte != '"' && byte != '\\' && byte != '?') {
      out += c;
    } else {
      out += '\\';
      out += kOctal[byte >> 6];
      out += kOctal[(byte >> 3) & 7];
      out += kOctal[byte & 7];
    }
  }
}

void append_bytes_array(std::string& out, std::size_t index, std::string_view bytes) {
  constexpr std::size_t kChunk = 96;  // bytes per source line
  out += "const unsigned char kBytes" + std::to_string(index) + "[] =";
  if (bytes.empty()) out += "\n    \"\"";
  for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
    out += "\n    \"";
    append_literal_body(out, bytes.substr(at, kChunk));
    out += '"';
  }
  out += ";\n";
}

std::string render(const std::vector<PackedFile>& files, const PerfectHash& hash, const std::string& origin) {
  std::string out;
  std::size_t total = 0;
  for (const auto& file : files) total += file.compressed.size();
  out.reserve(total * 3 + files.size() * 256 + 4096);

  out += "// Generated by asset_pack from " + origin + ". Do not edit.\n";
  out += "#include \"lib/assets_table.h\"\n\nnamespace qv::asset_table {\nnamespace {\n\n";
  for (std::size_t i = 0; i < files.size(); ++i) append_bytes_array(out, i, files[i].compressed);

  if (!files.empty()) {
    out += "\nconstinit const EmbeddedAsset kRecords[] = {\n";
    for (const std::size_t file_index : hash.slot_to_file) {
      const PackedFile& file = files[file_index];
      out += "    {\"";
      append_literal_body(out, file.key);
      out += "\", \"" + file.content_type + "\", {kBytes" + std::to_string(file_index) + ", " +
             std::to_string(file.compressed.size()) + "}, " + std::to_string(file.original.size()) + "},\n";
    }
    out += "};\n\nconstinit const Displacement kBucketDisplacements[] = {\n";
    for (const Displacement& d : hash.displacements) {
      out += "    {" + std::to_string(d.d1) + "u, " + std::to_string(d.d2) + "u},\n";
    }
    out += "};\n";
  }
  out += "\n}  // namespace\n\n";
  char seed_text[32];
  std::snprintf(seed_text, sizeof seed_text, "0x%016llxULL", static_cast<unsigned long long>(hash.seed));
  out += "constinit const std::uint64_t kSeed = " + std::string(seed_text) + ";\n";
  if (files.empty()) {
    out += "constinit const std::span<const EmbeddedAsset> kAssets{};\n";
    out += "constinit const std::span<const Displacement> kDisplacements{};\n";
  } else {
    out += "constinit const std::span<const EmbeddedAsset> kAssets{kRecords};\n";
    out += "constinit const std::span<const Displacement> kDisplacements{kBucketDisplacements};\n";
  }
  out += "\n}  // namespace qv::asset_table\n";
  return out;
}

// Written beside the target and renamed over it, so a failed run never leaves half a file.
void write_atomically(const fs::path& target, const std::string& text) {
  const fs::path temporary = fs::path(target).concat(".tmp");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + temporary.string());
  }
  fs::rename(temporary, target);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: asset_pack OUTPUT.cpp [FOLDER]\n";
    return 2;
  }
  try {
    const fs::path output = argv[1];
    std::vector<PackedFile> files;
    std::string origin = "no folder (empty table)";
    if (argc == 3) {
      const fs::path folder = argv[2];
      if (!fs::is_directory(folder)) throw std::runtime_error(folder.string() + " is not a folder");
      files = collect(folder);
      read_and_compress(folder, files);
      const fs::path normal = folder.lexically_normal();
      origin = (normal.has_filename() ? normal : normal.parent_path()).filename().string();
    }
    const PerfectHash hash = files.empty() ? PerfectHash{} : build_perfect_hash(files);
    write_atomically(output, render(files, hash, origin));

    std::size_t original = 0, compressed = 0;
    for (const auto& file : files) {
      original += file.original.size();
      compressed += file.compressed.size();
    }
    std::cout << "asset_pack: " << files.size() << " files, " << original << " bytes -> " << compressed
              << " bytes brotli\n";
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "asset_pack: " << error.what() << '\n';
    return 1;
  }
}
