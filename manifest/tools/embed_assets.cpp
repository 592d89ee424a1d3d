// Build step: turns the built web interface (dist/) into the compiled-in asset
// table. Every file becomes one brotli stream under its URL path; the main
// script's SHA-256 becomes the page policy's script hash source; both maps get
// index data so that every key has a slot of its own. The output depends only
// on the input files, so two builds of the same dist/ give the same table.

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "manifest/asset_table.h"

namespace fs = std::filesystem;
using larkpin::manifest::hash_key;
using larkpin::manifest::slot_of;

namespace {

struct File {
  std::string key;
  std::vector<std::uint8_t> raw;
  std::vector<std::uint8_t> stream;
  std::size_t offset = 0;
};

std::vector<std::uint8_t> read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::uint8_t> compress(const File& file) {
  bool is_font = file.key.ends_with(".woff2");
  // Fonts are compressed already; text gets the densest setting.
  int quality = is_font ? 4 : BROTLI_MAX_QUALITY;
  BrotliEncoderMode mode = is_font ? BROTLI_MODE_FONT : BROTLI_MODE_TEXT;
  std::size_t size = BrotliEncoderMaxCompressedSize(file.raw.size());
  if (size == 0) size = file.raw.size() + 1024;
  std::vector<std::uint8_t> out(size);
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, mode, file.raw.size(), file.raw.data(), &size,
                             out.data())) {
    std::cerr << "embed-assets: brotli failed for " << file.key << "\n";
    std::exit(1);
  }
  out.resize(size);
  return out;
}

std::string sha256_source(const std::vector<std::uint8_t>& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(bytes.data(), bytes.size(), digest);
  unsigned char b64[64];
  int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "'";
}

// Index data for a minimal perfect hash over keys: per bucket a pair of
// displacements, tried from the fullest bucket down.
struct Index {
  std::uint64_t seed = 0;
  std::vector<std::uint32_t> displacements;
  std::vector<std::size_t> slot_of_key;
};

std::optional<Index> try_index(const std::vector<std::string>& keys, std::uint64_t seed) {
  const std::size_t n = keys.size();
  const std::size_t buckets = (n + 3) / 4;
  Index index;
  index.seed = seed;
  index.displacements.assign(buckets * 2, 0);
  index.slot_of_key.assign(n, 0);
  std::vector<std::vector<std::size_t>> members(buckets);
  std::vector<larkpin::manifest::KeyHash> hashes;
  for (std::size_t k = 0; k < n; ++k) {
    hashes.push_back(hash_key(keys[k], seed));
    members[hashes.back().g % buckets].push_back(k);
  }
  std::vector<std::size_t> order(buckets);
  for (std::size_t b = 0; b < buckets; ++b) order[b] = b;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return members[a].size() > members[b].size(); });
  std::vector<bool> taken(n, false);
  for (std::size_t bucket : order) {
    if (members[bucket].empty()) continue;
    bool placed = false;
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        std::vector<std::uint32_t> trial = {d1, d2};
        std::vector<std::size_t> slots;
        bool ok = true;
        for (std::size_t k : members[bucket]) {
          std::size_t slot = slot_of(hashes[k], trial, n);
          // slot_of with a one-bucket span: displacements of this bucket only.
          if (taken[slot] || std::find(slots.begin(), slots.end(), slot) != slots.end()) {
            ok = false;
            break;
          }
          slots.push_back(slot);
        }
        if (!ok) continue;
        index.displacements[2 * bucket] = d1;
        index.displacements[2 * bucket + 1] = d2;
        for (std::size_t j = 0; j < members[bucket].size(); ++j) {
          taken[slots[j]] = true;
          index.slot_of_key[members[bucket][j]] = slots[j];
        }
        placed = true;
      }
    }
    if (!placed) return std::nullopt;
  }
  return index;
}

Index build_index(const std::vector<std::string>& keys) {
  if (keys.empty()) return Index{};
  for (std::uint64_t seed = 0;; ++seed) {
    if (auto index = try_index(keys, seed)) {
      // Check with the lookup's own arithmetic over the whole table.
      bool ok = true;
      for (std::size_t k = 0; k < keys.size(); ++k) {
        ok = ok && slot_of(hash_key(keys[k], seed), index->displacements, keys.size()) == index->slot_of_key[k];
      }
      if (ok) return *index;
    }
  }
}

std::string c_literal(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\%03o", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string words(const std::vector<std::uint32_t>& values) {
  std::ostringstream out;
  for (std::size_t k = 0; k < values.size(); ++k) out << (k ? ", " : "") << values[k] << "u";
  return out.str();
}

// The script module the page loads: the first script element's source.
std::optional<std::string> main_script_key(const std::vector<File>& files) {
  for (const File& file : files) {
    if (file.key != "/index.html") continue;
    std::string html(file.raw.begin(), file.raw.end());
    std::smatch match;
    if (std::regex_search(html, match, std::regex(R"re(<script[^>]*\bsrc="([^"]+)")re"))) {
      std::string src = match[1];
      if (src.rfind("./", 0) == 0) src = src.substr(1);
      if (src.empty() || src[0] != '/') src = "/" + src;
      return src;
    }
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: larkpin-embed-assets DIST_DIR OUT_DIR\n";
    return 2;
  }
  fs::path dist = argv[1];
  fs::path out_dir = argv[2];
  fs::create_directories(out_dir);

  std::vector<File> files;
  if (fs::is_directory(dist)) {
    for (const auto& item : fs::recursive_directory_iterator(dist)) {
      if (!item.is_regular_file()) continue;
      File file;
      file.key = "/" + fs::relative(item.path(), dist).generic_string();
      file.raw = read_all(item.path());
      files.push_back(std::move(file));
    }
  }
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });
  for (File& file : files) file.stream = compress(file);

  std::vector<std::string> keys;
  for (const File& file : files) keys.push_back(file.key);
  Index index = build_index(keys);
  std::vector<const File*> by_slot(files.size());
  for (std::size_t k = 0; k < files.size(); ++k) by_slot[index.slot_of_key[k]] = &files[k];

  std::ofstream blob(out_dir / "embedded_assets.bin", std::ios::binary | std::ios::trunc);
  std::vector<std::size_t> offsets(files.size());
  std::size_t offset = 0;
  for (std::size_t slot = 0; slot < by_slot.size(); ++slot) {
    offsets[slot] = offset;
    blob.write(reinterpret_cast<const char*>(by_slot[slot]->stream.data()),
               static_cast<std::streamsize>(by_slot[slot]->stream.size()));
    offset += by_slot[slot]->stream.size();
  }
  blob.close();

  std::optional<std::string> script = main_script_key(files);
  std::optional<std::string> script_hash;
  bool has_page = std::any_of(files.begin(), files.end(), [](const File& f) { return f.key == "/index.html"; });
  for (const File& file : files) {
    if (script && file.key == *script) script_hash = sha256_source(file.raw);
  }
  Index page_index = build_index(has_page ? std::vector<std::string>{"/index.html"} : std::vector<std::string>{});

  std::ofstream asm_out(out_dir / "embedded_assets.S", std::ios::trunc);
  asm_out << "  .section .rodata\n  .global larkpin_embedded_asset_blob\n  .type larkpin_embedded_asset_blob, @object\n"
          << "  .balign 16\nlarkpin_embedded_asset_blob:\n  .incbin " << c_literal((out_dir / "embedded_assets.bin").string())
          << "\n  .byte 0\n  .section .note.GNU-stack,\"\",@progbits\n";

  std::ofstream cpp(out_dir / "embedded_assets.cpp", std::ios::trunc);
  cpp << "// Generated from the built web interface; do not edit.\n#include \"manifest/asset_table.h\"\n\n"
      << "extern \"C\" const std::uint8_t larkpin_embedded_asset_blob[];\n\nnamespace larkpin::manifest {\nnamespace {\n\n";
  if (!files.empty()) {
    cpp << "const AssetEntry kFiles[] = {\n";
    for (std::size_t slot = 0; slot < by_slot.size(); ++slot) {
      cpp << "    {" << c_literal(by_slot[slot]->key) << ", {larkpin_embedded_asset_blob + " << offsets[slot] << ", "
          << by_slot[slot]->stream.size() << "}},\n";
    }
    cpp << "};\nconst std::uint32_t kFileDisplacements[] = {" << words(index.displacements) << "};\n";
  }
  if (script_hash) {
    cpp << "const CspHashSource kGlobalHashes[] = {{CspHashKind::Script, " << c_literal(*script_hash) << "}};\n";
  }
  if (has_page) {
    cpp << "const PageHashes kPages[] = {{\"/index.html\", {}}};\nconst std::uint32_t kPageDisplacements[] = {"
        << words(page_index.displacements) << "};\n";
  }
  cpp << "\n}  // namespace\n\nEmbeddedAssetTable embedded_asset_table() {\n  EmbeddedAssetTable table;\n";
  if (!files.empty()) {
    cpp << "  table.files = {" << index.seed << "u, kFileDisplacements, kFiles};\n";
  }
  if (script_hash) cpp << "  table.global_hashes = kGlobalHashes;\n";
  if (has_page) cpp << "  table.page_hashes = {" << page_index.seed << "u, kPageDisplacements, kPages};\n";
  cpp << "  return table;\n}\n\n}  // namespace larkpin::manifest\n";
  std::cout << "embed-assets: " << files.size() << " files, " << offset << " bytes stored\n";
  return 0;
}
