/*
 * Finds embedded entries by key and unpacks the files among them. StaticMap::find sends a key
 * through hash_key and slot_of to get one slot index, then compares the stored key, because an
 * unknown key lands on some slot too. read_asset decodes the entry found that way, and
 * page_csp_hashes uses the same lookup on a second map.
 */
#include "manifest/asset_table.h"

#include <brotli/decode.h>

namespace larkpin::manifest {

// The displacements are generated against this exact hash, so changing a constant or shift without
// regenerating the tables makes lookups miss.
KeyHash hash_key(std::string_view key, std::uint64_t seed) {
  // FNV-1a over the key, then a strong mix into three independent words.
  std::uint64_t h = 0xcbf29ce484222325ULL ^ seed;
  for (unsigned char c : key) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  auto mix = [](std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
  };
  std::uint64_t a = mix(h);
  std::uint64_t b = mix(h ^ 0x9e3779b97f4a7c15ULL);
  return KeyHash{static_cast<std::uint32_t>(a >> 32), static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b)};
}

std::size_t slot_of(const KeyHash& h, std::span<const std::uint32_t> displacements, std::size_t slot_count) {
  std::size_t buckets = displacements.size() / 2;
  std::size_t bucket = buckets == 0 ? 0 : h.g % buckets;
  // Held in 64 bits because f2 * d1 can exceed 32, and a wrapped product would pick another slot.
  // With f1 = 10, f2 = 3, d1 = 2, d2 = 1 and 7 slots, the result is 17 % 7 = 3.
  std::uint64_t d1 = buckets == 0 ? 0 : displacements[2 * bucket];
  std::uint64_t d2 = buckets == 0 ? 0 : displacements[2 * bucket + 1];
  return static_cast<std::size_t>((h.f1 + static_cast<std::uint64_t>(h.f2) * d1 + d2) % slot_count);
}

std::optional<std::vector<std::uint8_t>> EmbeddedAssetTable::read_asset(std::string_view key) const {
  const AssetEntry* entry = files.find(key);
  if (!entry) return std::nullopt;
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(entry->data.size());
  std::size_t available_in = entry->data.size();
  const std::uint8_t* next_in = entry->data.data();
  BrotliDecoderResult result;
  // The whole input is supplied up front, so a truncated stream leaves the loop asking for more
  // input and is refused below.
  do {
    std::uint8_t chunk[65536];
    std::size_t available_out = sizeof chunk;
    std::uint8_t* next_out = chunk;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    out.insert(out.end(), chunk, next_out);
  } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(state);
  // Bytes left over after the end of the stream also count as failure.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
  return out;
}

std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> EmbeddedAssetTable::list_assets() const {
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> all;
  all.reserve(files.slots.size());
  for (const AssetEntry& entry : files.slots) all.emplace_back(entry.key, entry.data);
  return all;
}

std::vector<CspHashSource> EmbeddedAssetTable::page_csp_hashes(std::string_view page_key) const {
  std::vector<CspHashSource> sources(global_hashes.begin(), global_hashes.end());
  if (const PageHashes* page = page_hashes.find(page_key)) {
    sources.insert(sources.end(), page->sources.begin(), page->sources.end());
  }
  return sources;
}

}  // namespace larkpin::manifest
