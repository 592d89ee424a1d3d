#include "platform/page_bridge/scheme_responses.h"

#include <cerrno>
#include <optional>

#include "platform/file_io/whole_file.h"
#include "platform/page_bridge/media_types.h"
#include "platform/page_bridge/percent_decoding.h"

namespace larkpin::page_bridge {

namespace {

SchemeResponse status_only(int status) {
  SchemeResponse r;
  r.status = status;
  r.media_type = "text/plain; charset=utf-8";
  return r;
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

std::string app_page_url(std::string_view relative) {
  std::string url(kAppOrigin);
  url += '/';
  url += relative;
  return url;
}

bool is_app_page_url(std::string_view url) {
  std::string prefix(kAppOrigin);
  prefix += '/';
  return url.substr(0, prefix.size()) == prefix;
}

SchemeResponse serve_app_path(const manifest::EmbeddedAssetTable& table, const manifest::SecuritySettings& security,
                              std::string_view path) {
  auto decoded = percent_decode(path);
  if (!decoded || decoded->empty() || decoded->front() != '/') return status_only(404);
  const std::string& key = *decoded;
  auto bytes = table.read_asset(key);
  if (!bytes) return status_only(404);
  SchemeResponse r;
  r.media_type = std::string(media_type_of(key));
  r.body = std::move(*bytes);
  if (ends_with(key, ".html")) {
    r.headers.emplace_back("Content-Security-Policy", manifest::page_policy(security, table.page_csp_hashes(key)));
  }
  // The pages never change while the program runs; nothing is cached across starts either.
  r.headers.emplace_back("Cache-Control", "no-store");
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return r;
}

SchemeResponse serve_asset_uri(platform::FileSystem& files, std::string_view uri,
                               const manifest::SecuritySettings& security, const std::filesystem::path& app_data_dir) {
  if (uri.substr(0, kAssetPrefix.size()) != kAssetPrefix) return status_only(403);
  std::string_view segment = uri.substr(kAssetPrefix.size());
  if (auto end = segment.find_first_of("?#"); end != std::string_view::npos) segment = segment.substr(0, end);
  auto decoded = percent_decode(segment);
  if (!decoded) return status_only(403);
  std::filesystem::path requested(*decoded);
  if (!requested.is_absolute()) return status_only(403);
  // The folder as given or as the system resolves it (a linked data folder),
  // the path named from it; the open then resolves every name beneath it, so
  // a link leading out, or a folder swapped for one after this check, is
  // refused rather than followed.
  std::optional<std::filesystem::path> folder;
  if (manifest::in_asset_scope(security, app_data_dir, requested)) {
    folder = app_data_dir;
  } else {
    std::error_code ec;
    std::filesystem::path resolved_folder = std::filesystem::weakly_canonical(app_data_dir, ec);
    if (!ec && manifest::in_asset_scope(security, resolved_folder, requested)) folder = resolved_folder;
  }
  if (!folder) return status_only(403);
  // The data folder is reached by its name at every request.
  auto file = files.open_for_reading_beneath(platform::FolderRoot::not_held(*folder),
                                            requested.lexically_relative(folder->lexically_normal()),
                                            platform::LinkPolicy::Follow);
  if (!file && file.error().os_code == EXDEV) return status_only(403);
  if (!file) return status_only(404);
  auto bytes = platform::read_whole_file(**file, kMaxAssetFileBytes);
  if (!bytes) return status_only(404);
  SchemeResponse r;
  r.media_type = std::string(media_type_of(requested.native()));
  r.body.assign(bytes->begin(), bytes->end());
  r.headers.emplace_back("Cache-Control", "no-store");
  return r;
}

}  // namespace larkpin::page_bridge
