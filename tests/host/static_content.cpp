#include "static_content.h"

#include <fstream>
#include <iterator>

namespace larkpin::host {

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
  std::filesystem::path file = root_ / rel.substr(1);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return StaticFile{content_type_of(file),
                    std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())};
}

}  // namespace larkpin::host
