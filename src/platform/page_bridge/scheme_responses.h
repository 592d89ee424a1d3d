#pragma once
// What the two schemes of the web view answer, decided without WebKit so the
// rules can be tested directly:
// - the app scheme, "larkpin-app://localhost/<path>", serves the embedded web
//   interface; HTML pages carry the content security policy as a header;
// - the asset scheme, "asset://localhost/<absolute path, percent-encoded as
//   one segment>" (the address the page builds with encodeURIComponent),
//   serves captured images from disk, only below the application data folder.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "manifest/asset_table.h"
#include "manifest/security_settings.h"
#include "platform/file_system.h"

namespace larkpin::page_bridge {

inline constexpr std::string_view kAppScheme = "larkpin-app";
inline constexpr std::string_view kAppOrigin = "larkpin-app://localhost";
inline constexpr std::string_view kAssetScheme = "asset";
inline constexpr std::string_view kAssetPrefix = "asset://localhost/";
// The longest file the asset scheme serves. The page shows only captured
// screenshots, which fit the 1920 x 1080 canvas: about 8 MB even stored
// without compression.
inline constexpr std::uint64_t kMaxAssetFileBytes = 64u << 20;

struct SchemeResponse {
  int status = 200;
  std::string media_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
};

// The address of an application page ("index.html?window=countdown").
std::string app_page_url(std::string_view relative);
// True for an address of the application's own pages.
bool is_app_page_url(std::string_view url);

// The app scheme, given the request's path (without query or fragment).
SchemeResponse serve_app_path(const manifest::EmbeddedAssetTable& table, const manifest::SecuritySettings& security,
                              std::string_view path);

// The asset scheme, given the whole request address. The file is opened
// beneath the data folder through the file layer: a regular file, reached
// through no link that leads out of the folder.
SchemeResponse serve_asset_uri(platform::FileSystem& files, std::string_view uri,
                               const manifest::SecuritySettings& security, const std::filesystem::path& app_data_dir);

}  // namespace larkpin::page_bridge
