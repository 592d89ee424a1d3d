#include "platform/page_bridge/scheme_responses.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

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

// Reads a regular file through its descriptor, so what is read is the file
// that was checked, not one swapped in under the same name meanwhile.
std::optional<std::vector<std::uint8_t>> read_regular_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t buffer[65536];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  ::close(fd);
  return bytes;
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

SchemeResponse serve_asset_uri(std::string_view uri, const manifest::SecuritySettings& security,
                               const std::filesystem::path& app_data_dir) {
  if (uri.substr(0, kAssetPrefix.size()) != kAssetPrefix) return status_only(403);
  std::string_view segment = uri.substr(kAssetPrefix.size());
  if (auto end = segment.find_first_of("?#"); end != std::string_view::npos) segment = segment.substr(0, end);
  auto decoded = percent_decode(segment);
  if (!decoded) return status_only(403);
  std::filesystem::path requested(*decoded);
  if (!requested.is_absolute()) return status_only(403);
  std::error_code ec;
  // Symlinks are resolved before the scope is checked, so a link inside the
  // folder that points out of it is outside; the folder itself is resolved
  // the same way so that a linked data folder still matches itself.
  std::filesystem::path resolved = std::filesystem::weakly_canonical(requested, ec);
  if (ec) return status_only(403);
  std::filesystem::path base = std::filesystem::weakly_canonical(app_data_dir, ec);
  if (ec) return status_only(403);
  if (!manifest::in_asset_scope(security, base, resolved)) return status_only(403);
  auto bytes = read_regular_file(resolved);
  if (!bytes) return status_only(404);
  SchemeResponse r;
  r.media_type = std::string(media_type_of(resolved.native()));
  r.body = std::move(*bytes);
  r.headers.emplace_back("Cache-Control", "no-store");
  return r;
}

}  // namespace larkpin::page_bridge
