#include "static_content.h"

#include "platform/file_io/whole_file.h"

namespace larkpin::host {

namespace {
// The built page's files; its largest, the script bundle, is a few MB.
constexpr std::uint64_t kMaxServedFileBytes = 64u << 20;
}  // namespace

std::string content_type_of(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".json") return "application/json";
  if (ext == ".png") return "image/png";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".woff2") return "font/woff2";
  if (ext == ".woff") return "font/woff";
  if (ext == ".mp4") return "video/mp4";
  return "application/octet-stream";
}

std::optional<StaticFile> FolderContent::find(std::string_view path) const {
  std::string rel(path);
  if (rel.empty() || rel == "/") rel = "/index.html";
  // No way out of the folder: refuse any ".." segment.
  if (rel.find("/..") != std::string::npos || rel.find('\\') != std::string::npos) return std::nullopt;
  // Opened beneath the folder, so a path that reads as absolute once its
  // first slash is gone ("//etc/passwd") or a link leading out serves nothing.
  std::filesystem::path relative = rel.substr(1);
  auto file = files_.open_for_reading_beneath(platform::FolderRoot::not_held(root_), relative, platform::LinkPolicy::Follow);
  if (!file) return std::nullopt;
  auto bytes = platform::read_whole_file(**file, kMaxServedFileBytes);
  if (!bytes) return std::nullopt;
  return StaticFile{content_type_of(relative), std::move(*bytes)};
}

}  // namespace larkpin::host
