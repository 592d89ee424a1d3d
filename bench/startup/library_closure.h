#pragma once
// Which shared libraries the program loads only for video mode: the ones that
// the video libraries (FFmpeg, x264, PulseAudio) bring in and nothing else the
// program links needs. Read from the dynamic section (readelf) and the
// loader's own resolution (ldd), so the answer follows the machine's packages.

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "memory_breakdown.h"

namespace larkpin::bench {

inline std::string output_of(const std::string& command) {
  std::string text;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    ::pclose(pipe);
  }
  return text;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    auto nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return lines;
}

// The library names (as library_name gives them) of everything the loader
// maps for the file, the file itself included when it is a library.
inline std::set<std::string> loaded_closure(const std::filesystem::path& file) {
  std::set<std::string> names;
  if (std::string own = library_name(file.string()); !own.empty()) names.insert(own);
  for (const std::string& line : lines_of(output_of("ldd '" + file.string() + "' 2>/dev/null"))) {
    auto arrow = line.find("=> ");
    if (arrow == std::string::npos) continue;
    std::string path = line.substr(arrow + 3, line.find(" (", arrow) - arrow - 3);
    std::error_code ec;
    auto real = std::filesystem::canonical(path, ec);
    if (!ec) names.insert(library_name(real.string()));
  }
  return names;
}

// The file each direct dependency of the program resolves to.
inline std::vector<std::filesystem::path> direct_dependencies(const std::filesystem::path& program) {
  std::set<std::string> needed;
  for (const std::string& line : lines_of(output_of("readelf -d '" + program.string() + "' 2>/dev/null"))) {
    auto open = line.find("(NEEDED)");
    auto bracket = line.find('[');
    if (open == std::string::npos || bracket == std::string::npos) continue;
    needed.insert(line.substr(bracket + 1, line.find(']', bracket) - bracket - 1));
  }
  std::vector<std::filesystem::path> files;
  for (const std::string& line : lines_of(output_of("ldd '" + program.string() + "' 2>/dev/null"))) {
    auto arrow = line.find(" => ");
    if (arrow == std::string::npos) continue;
    std::string soname = line.substr(line.find_first_not_of(" \t"), arrow - line.find_first_not_of(" \t"));
    if (!needed.count(soname)) continue;
    files.emplace_back(line.substr(arrow + 4, line.find(" (", arrow) - arrow - 4));
  }
  return files;
}

inline bool is_video_library(std::string_view name) {
  for (std::string_view marker : {"libavcodec", "libavformat", "libavutil", "libswscale", "libswresample", "libx264",
                                  "libpulse"}) {
    if (name.starts_with(marker)) return true;
  }
  return false;
}

// Libraries loaded only because of the video libraries.
inline std::set<std::string> video_only_libraries(const std::filesystem::path& program) {
  std::set<std::string> video, others;
  for (const std::filesystem::path& dependency : direct_dependencies(program)) {
    std::set<std::string> closure = loaded_closure(dependency);
    std::error_code ec;
    bool is_video = is_video_library(library_name(std::filesystem::canonical(dependency, ec).string()));
    (is_video ? video : others).insert(closure.begin(), closure.end());
  }
  std::set<std::string> only;
  for (const std::string& name : video) {
    if (!others.count(name)) only.insert(name);
  }
  return only;
}

}  // namespace larkpin::bench
