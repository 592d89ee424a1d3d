#pragma once
// Media types by file extension for what the web view is served. HTML goes
// out with its charset, or the web view guesses Latin-1 and Korean breaks.

#include <string_view>

namespace larkpin::page_bridge {

inline std::string_view media_type_of(std::string_view path) {
  auto dot = path.rfind('.');
  auto slash = path.rfind('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "application/octet-stream";
  std::string_view ext = path.substr(dot + 1);
  struct Pair {
    std::string_view ext, type;
  };
  static constexpr Pair kTypes[] = {
      {"html", "text/html; charset=utf-8"}, {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"}, {"css", "text/css; charset=utf-8"},
      {"json", "application/json"}, {"svg", "image/svg+xml"}, {"woff2", "font/woff2"}, {"woff", "font/woff"},
      {"ttf", "font/ttf"}, {"png", "image/png"}, {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},
      {"gif", "image/gif"}, {"webp", "image/webp"}, {"ico", "image/x-icon"}, {"mp4", "video/mp4"},
      {"txt", "text/plain; charset=utf-8"},
  };
  for (const Pair& p : kTypes) {
    if (p.ext.size() != ext.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < ext.size() && same; ++i) {
      char c = ext[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == p.ext[i];
    }
    if (same) return p.type;
  }
  return "application/octet-stream";
}

}  // namespace larkpin::page_bridge
