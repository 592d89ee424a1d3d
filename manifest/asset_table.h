#pragma once
// The web interface compiled into the executable: every file of the built
// interface as a brotli stream under its URL path, found through a static
// perfect hash (one hash, one slot, one comparison), and the Content Security
// Policy hash sources added to the policy of each HTML page.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace larkpin::manifest {

enum class CspHashKind : std::uint8_t { Script, Style };

struct CspHashSource {
  CspHashKind kind = CspHashKind::Script;
  std::string_view text;  // "'sha256-<44 base64 characters>'"
  bool operator==(const CspHashSource&) const = default;
};

struct AssetEntry {
  std::string_view key;  // "/index.html"
  std::span<const std::uint8_t> data;  // one brotli stream
};

// A static map generated with its index data: a key's hash picks a bucket,
// the bucket's displacement picks the key's one slot.
template <class Entry>
struct StaticMap {
  std::uint64_t seed = 0;
  std::span<const std::uint32_t> displacements;  // two words per bucket
  std::span<const Entry> slots;

  const Entry* find(std::string_view key) const;
};

struct PageHashes {
  std::string_view key;
  std::span<const CspHashSource> sources;
};

struct EmbeddedAssetTable {
  StaticMap<AssetEntry> files;
  std::span<const CspHashSource> global_hashes;
  StaticMap<PageHashes> page_hashes;

  // Decoded bytes of the file, or nothing for an unknown key or a stream that does not decode.
  std::optional<std::vector<std::uint8_t>> read_asset(std::string_view key) const;
  // Every entry with its stored (compressed) bytes, in slot order.
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list_assets() const;
  // The global hash sources, then the page's own.
  std::vector<CspHashSource> page_csp_hashes(std::string_view page_key) const;
};

// The hash the generator and the lookup share: three words from one pass.
struct KeyHash {
  std::uint32_t g, f1, f2;
};
KeyHash hash_key(std::string_view key, std::uint64_t seed);
std::size_t slot_of(const KeyHash& h, std::span<const std::uint32_t> displacements, std::size_t slot_count);

template <class Entry>
const Entry* StaticMap<Entry>::find(std::string_view key) const {
  if (slots.empty()) return nullptr;
  const Entry& candidate = slots[slot_of(hash_key(key, seed), displacements, slots.size())];
  return candidate.key == key ? &candidate : nullptr;
}

// The table generated from the built web interface when the program was built.
EmbeddedAssetTable embedded_asset_table();

}  // namespace larkpin::manifest
