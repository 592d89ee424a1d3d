// What the web view is served: the embedded interface from the table, and
// captured images from disk only below the application data folder.

#include "platform/page_bridge/scheme_responses.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "fakes/fake_file_system.h"
#include "platform/linux/files/posix_file_system.h"

namespace larkpin::page_bridge {
namespace {

namespace fs = std::filesystem;

// Checks the two ways the web view gets content. Interface files come from the embedded table
// through serve_app_path and are compared with the built files on disk. Captured images come
// through serve_asset_uri, which decodes an address and opens the file below a data folder. The
// fixture builds that folder on the real file system, with neighbours and links that tempt a
// lookup to leave it. The statuses carry the meaning: 403 for an address that is malformed or
// leads outside, 404 for one inside that has no servable file, 200 with the bytes otherwise.
std::vector<std::uint8_t> file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The name is compared exactly, case included. A missing header gives an empty string, the same as
// one with an empty value.
std::string header(const SchemeResponse& r, std::string_view name) {
  for (const auto& [n, v] : r.headers) {
    if (n == name) return v;
  }
  return {};
}

TEST(AppScheme, ServesEveryBuiltFileByteForByteWithItsMediaType) {
  auto table = manifest::embedded_asset_table();
  auto security = manifest::security_settings();
  fs::path dist = LARKPIN_WEB_DIST;
  std::size_t served = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    // Table keys start with a slash and use forward slashes: a file assets/app.js below the folder
    // is asked for as /assets/app.js.
    std::string key = "/" + fs::relative(entry.path(), dist).generic_string();
    SchemeResponse r = serve_app_path(table, security, key);
    ASSERT_EQ(r.status, 200) << key;
    EXPECT_EQ(r.body, file_bytes(entry.path())) << key;
    std::string ext = entry.path().extension().string();
    if (ext == ".html") {
      EXPECT_EQ(r.media_type, "text/html; charset=utf-8");
    }
    if (ext == ".js") {
      EXPECT_EQ(r.media_type, "text/javascript; charset=utf-8");
    }
    if (ext == ".css") {
      EXPECT_EQ(r.media_type, "text/css; charset=utf-8");
    }
    if (ext == ".woff2") {
      EXPECT_EQ(r.media_type, "font/woff2");
    }
    // Both sides are compared as truth values: the policy must be present on HTML files and absent
    // from every other type.
    EXPECT_EQ(header(r, "Content-Security-Policy").empty(), ext != ".html") << key;
    ++served;
  }
  // The loop shows that each file on disk is served; equal counts then show that the table holds
  // nothing beyond them.
  EXPECT_EQ(served, table.list_assets().size());
}

TEST(AppScheme, ThePageCarriesThePolicyWithTheScriptHash) {
  auto table = manifest::embedded_asset_table();
  auto security = manifest::security_settings();
  SchemeResponse r = serve_app_path(table, security, "/index.html");
  EXPECT_EQ(header(r, "Content-Security-Policy"), manifest::page_policy(security, table.page_csp_hashes("/index.html")));
  EXPECT_NE(header(r, "Content-Security-Policy").find("script-src 'self' 'sha256-"), std::string::npos);
}

TEST(AppScheme, UnknownPathsAreNotFound) {
  auto table = manifest::embedded_asset_table();
  auto security = manifest::security_settings();
  // A path must match a key exactly once its escapes are decoded. A lone slash does not stand for
  // the index page, /%2Findex.html becomes a path with two slashes, %zz is no escape, and dot-dot
  // is not resolved.
  for (std::string_view path : {"", "/", "index.html", "/INDEX.HTML", "/index.htm", "/assets/", "/%2Findex.html",
                                "/index.html%00", "/%zz", "/../index.html"}) {
    EXPECT_EQ(serve_app_path(table, security, path).status, 404) << path;
  }
  // The page's path written with escapes is the same path.
  EXPECT_EQ(serve_app_path(table, security, "/index%2Ehtml").status, 200);
}

// Slashes are escaped too, so a whole path becomes one segment: /a b turns into %2Fa%20b, the
// space being 0x20 and giving the digits 2 and 0.
std::string encode_segment(std::string_view path) {
  std::string out;
  const char* hex = "0123456789ABCDEF";
  // The bytes are taken as unsigned because isalnum must not be given a negative value, and the
  // shift and mask below index the digits with values from 0 to 15.
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

class AssetScheme : public ::testing::Test {
 protected:
  fs::path root;
  fs::path data;  // the application data folder
  manifest::SecuritySettings security = manifest::security_settings();
  platform::PosixFileSystem files;

  void SetUp() override {
    std::random_device rd;
    // The process id and a random number keep test runs at the same time out of each other's
    // folders.
    root = fs::temp_directory_path() / ("larkpin-asset-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    data = root / "com.larkpin.desktop";
    fs::create_directories(data / "captures" / "s1" / "assets");
    // Its name begins with the data folder's whole name, so a check that only compares the start
    // of the text would let it through.
    fs::create_directories(root / "com.larkpin.desktop-other");
    // The length is given because the ninth byte is zero; without it the string would stop there
    // and hold 8 bytes instead of 10.
    write(data / "captures" / "s1" / "assets" / "asset-native-0001.png", std::string("\x89PNG\r\n\x1a\n\0\x01", 10));
    write(root / "secret.txt", "outside");
    write(root / "com.larkpin.desktop-other" / "x.png", "sibling");
    fs::create_symlink(root / "secret.txt", data / "captures" / "link-out.png");
    fs::create_symlink(data / "captures" / "s1" / "assets" / "asset-native-0001.png", data / "captures" / "link-in.png");
  }
  // remove_all deletes links themselves and does not follow them, so the links leading out of the
  // tree do no harm.
  void TearDown() override { fs::remove_all(root); }

  static void write(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  SchemeResponse get(std::string_view path) {
    return serve_asset_uri(files, std::string(kAssetPrefix) + encode_segment(path), security, data);
  }
};

TEST_F(AssetScheme, ServesAFileBelowTheDataFolderByteForByte) {
  auto file = data / "captures" / "s1" / "assets" / "asset-native-0001.png";
  SchemeResponse r = get(file.string());
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body, file_bytes(file));
  EXPECT_EQ(r.media_type, "image/png");
  // A link is judged by where it leads: this one is itself in the folder and points to a file in
  // it.
  EXPECT_EQ(get((data / "captures" / "link-in.png").string()).status, 200);
}

TEST_F(AssetScheme, RefusesEverythingOutsideTheDataFolder) {
  struct Case {
    std::string name, path;
  } cases[] = {
      {"dot-dot out of the folder", (data / "captures" / ".." / ".." / "secret.txt").string()},
      {"an absolute path outside", (root / "secret.txt").string()},
      {"a symlink pointing out", (data / "captures" / "link-out.png").string()},
      {"a sibling folder sharing the name as prefix", (root / "com.larkpin.desktop-other" / "x.png").string()},
      {"the data folder itself", data.string()},
      {"a relative path", "captures/s1/assets/asset-native-0001.png"},
      {"the system's files", "/etc/passwd"},
  };
  for (const Case& c : cases) {
    SchemeResponse r = get(c.path);
    EXPECT_EQ(r.status, 403) << c.name;
    EXPECT_TRUE(r.body.empty()) << c.name;
  }
}

TEST_F(AssetScheme, RefusesAddressesThatDoNotDecode) {
  auto file = (data / "captures" / "s1" / "assets" / "asset-native-0001.png").string();
  // In turn: an escape cut short, one with no hex digits, a good path with a zero byte added,
  // another host, and another scheme. The last three hold the path of an existing file, so only
  // the address can be the reason for the refusal.
  for (std::string uri : std::vector<std::string>{"asset://localhost/%2", "asset://localhost/%GG", "asset://localhost/" + encode_segment(file) + "%00",
                          "asset://elsewhere/" + encode_segment(file), "file://" + file}) {
    EXPECT_EQ(serve_asset_uri(files, uri, security, data).status, 403) << uri;
  }
  // A well-formed address inside the folder with no file behind it is 404, which keeps it apart
  // from the refusals above.
  EXPECT_EQ(get((data / "captures" / "missing.png").string()).status, 404);
}

// Another process may swap a folder for a link after the address was checked:
// what is opened is still beneath the data folder, or nothing is.
TEST_F(AssetScheme, AFolderSwappedForALinkOutAfterTheCheckIsNotFollowed) {
  fs::create_directories(root / "elsewhere" / "assets");
  // The decoy has the same name below its folder as the real image, so following the swapped link
  // would find a file and answer 200.
  write(root / "elsewhere" / "assets" / "asset-native-0001.png", "outside");
  fakes::FakeFileSystem swapping(files);
  // Runs just before the file is opened, when the address has already been looked at. s1 is moved
  // away and a link to the folder outside takes its name.
  swapping.before_open_for_reading = [&] {
    fs::rename(data / "captures" / "s1", data / "captures" / "s1-moved");
    fs::create_symlink(root / "elsewhere", data / "captures" / "s1");
  };
  const std::string uri =
      std::string(kAssetPrefix) + encode_segment((data / "captures" / "s1" / "assets" / "asset-native-0001.png").string());
  SchemeResponse r = serve_asset_uri(swapping, uri, security, data);
  EXPECT_EQ(r.status, 403);
  EXPECT_TRUE(r.body.empty());
}

TEST_F(AssetScheme, LinksThatStayInsideAreServedAndDotDotNeverLeadsOut) {
  // The target is relative to the folder holding the link, so it means captures/s1/assets.
  fs::create_symlink("s1/assets", data / "captures" / "relative-folder-in");
  // This makes the dot-dot row below telling: cancelling folder-out/.. as text would give
  // captures/secret.txt, which is missing and would be 404. Following the link first gives the
  // parent of root, which is outside, hence 403.
  fs::create_symlink(root, data / "captures" / "folder-out");
  struct Case {
    std::string name, path;
    int status;
  } cases[] = {
      {"a relative link to a folder inside", (data / "captures" / "relative-folder-in" / "asset-native-0001.png").string(), 200},
      {"a dot-dot that stays inside", (data / "captures" / "s1" / ".." / "s1" / "assets" / "asset-native-0001.png").string(), 200},
      {"a dot-dot out through a linked folder", (data / "captures" / "folder-out" / ".." / "secret.txt").string(), 403},
      {"a linked folder out", (data / "captures" / "folder-out" / "secret.txt").string(), 403},
  };
  for (const Case& c : cases) {
    SchemeResponse r = get(c.path);
    EXPECT_EQ(r.status, c.status) << c.name;
    // The word is the content of secret.txt, so it must not turn up in any answer, whatever the
    // status.
    EXPECT_EQ(std::string(r.body.begin(), r.body.end()).find("outside"), std::string::npos) << c.name;
  }
}

TEST_F(AssetScheme, AnythingButARegularFileBelowTheFolderIsNotFoundAndNeverWaitedOn) {
  fs::path fifo = data / "captures" / "s1" / "assets" / "asset-native-0002.png";
  // Opening a FIFO for reading normally blocks until a writer comes, and none ever does here; a
  // plain open would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(get(fifo.string()).status, 404);
  EXPECT_EQ(get((data / "captures" / "s1").string()).status, 404);
}

// The page asks only for screenshots; a file longer than any of them is not
// read into an answer (sparse here, so the disk holds none of it).
TEST_F(AssetScheme, AFileLongerThanAnyScreenshotIsNotFound) {
  fs::path huge = data / "captures" / "s1" / "assets" / "asset-native-0003.png";
  write(huge, "\x89PNG");
  // Growing the file fills it with zeros. The bound is inclusive: one byte over it is 404, and
  // exactly the bound is served in full.
  fs::resize_file(huge, kMaxAssetFileBytes + 1);
  EXPECT_EQ(get(huge.string()).status, 404);
  fs::resize_file(huge, kMaxAssetFileBytes);
  SchemeResponse at_bound = get(huge.string());
  EXPECT_EQ(at_bound.status, 200);
  EXPECT_EQ(at_bound.body.size(), kMaxAssetFileBytes);
}

}  // namespace
}  // namespace larkpin::page_bridge
