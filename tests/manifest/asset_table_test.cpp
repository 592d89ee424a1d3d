/*
 * Checks the web interface embedded in the program against the built files on disk. Every file
 * must decode to its own bytes under its key, keys must match exactly, and the script hash for the
 * page policy must equal one computed here with OpenSSL. The tests on the embedded table are
 * skipped when it is empty; the last two use tables of their own and run regardless.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "manifest/asset_table.h"

namespace larkpin::manifest {
namespace {

namespace fs = std::filesystem;

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class EmbeddedTable : public ::testing::Test {
 protected:
  void SetUp() override {
    table_ = embedded_asset_table();
    if (table_.files.slots.empty()) GTEST_SKIP() << "the web interface was not built before the program";
  }
  EmbeddedAssetTable table_;
};

TEST_F(EmbeddedTable, EveryFileOfTheBuiltInterfaceDecodesToItsBytes) {
  std::set<std::string> keys;
  for (const auto& item : fs::recursive_directory_iterator(LARKPIN_WEB_DIST)) {
    if (!item.is_regular_file()) continue;
    // Keys are paths below the build folder with a leading slash and forward slashes on any
    // platform, such as "/index.html".
    std::string key = "/" + fs::relative(item.path(), LARKPIN_WEB_DIST).generic_string();
    keys.insert(key);
    auto decoded = table_.read_asset(key);
    ASSERT_TRUE(decoded) << key;
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), file_bytes(item.path())) << key;
  }
  auto listed = table_.list_assets();
  // Equal counts, together with the lookup of each listed key below, show that the table holds no
  // file beyond those on disk.
  EXPECT_EQ(listed.size(), keys.size());
  for (const auto& [key, stored] : listed) {
    EXPECT_TRUE(keys.contains(std::string(key)));
    if (key == "/index.html") {
      // The listing gives the stored, encoded bytes, which for this page must be fewer than the
      // decoded ones.
      EXPECT_LT(stored.size(), table_.read_asset(key)->size());
    }
  }
}

TEST_F(EmbeddedTable, KeysMatchExactlyByteForByte) {
  EXPECT_TRUE(table_.read_asset("/index.html"));
  for (const char* absent : {"index.html", "/", "/INDEX.HTML", "/index.htm", "", "/index.html/"}) {
    EXPECT_FALSE(table_.read_asset(absent)) << absent;
  }
}

TEST_F(EmbeddedTable, ThePagePolicyCarriesTheMainScriptHash) {
  auto sources = table_.page_csp_hashes("/index.html");
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0].kind, CspHashKind::Script);
  // Two quotes, the 7 characters of "sha256-" and 44 of base64 for a 32-byte hash: 53.
  EXPECT_EQ(sources[0].text.size(), 53u);
  // The sources do not depend on the page asked for, even one that is not in the table.
  EXPECT_EQ(table_.page_csp_hashes("/other.html"), sources);

  std::string html = file_bytes(fs::path(LARKPIN_WEB_DIST) / "index.html");
  auto at = html.find("src=\"");
  ASSERT_NE(at, std::string::npos);
  // The 5 skips src=" so that the text runs from there to the closing quote.
  std::string src = html.substr(at + 5, html.find('"', at + 5) - at - 5);
  if (src[0] != '/') src = "/" + src;
  auto script = table_.read_asset(src);
  ASSERT_TRUE(script) << src;
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(script->data(), script->size(), digest);
  unsigned char b64[64];
  // Returns the length without the terminator it also writes: 44 characters, 45 bytes of the 64.
  int n = EVP_EncodeBlock(b64, digest, sizeof digest);
  EXPECT_EQ(sources[0].text, "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "'");
}

TEST(EmptyTable, AnswersEveryLookupWithNothing) {
  EmbeddedAssetTable empty;
  EXPECT_FALSE(empty.read_asset("/index.html"));
  EXPECT_TRUE(empty.list_assets().empty());
  EXPECT_TRUE(empty.page_csp_hashes("/index.html").empty());
}

// A key that is present but whose bytes cannot be decoded answers like an absent key, with
// nothing.
TEST(StaticMap, ADamagedStreamDecodesToNothing) {
  static const std::uint8_t garbage[] = {0xff, 0xff, 0xff, 0xff};
  static const AssetEntry entries[] = {{"/x", garbage}};
  static const std::uint32_t displacements[] = {0, 0};
  EmbeddedAssetTable table;
  table.files = {0, displacements, entries};
  EXPECT_FALSE(table.read_asset("/x"));
  EXPECT_FALSE(table.read_asset("/y"));
}

}  // namespace
}  // namespace larkpin::manifest
