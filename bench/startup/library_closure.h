#pragma once
// Which shared libraries the program loads only for video mode: its media
// module and what the module brings in (FFmpeg, x264, PulseAudio and theirs)
// that the program itself does not link. Read from the loader's own
// resolution (ldd), so the answer follows the machine's packages.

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

// Libraries loaded only because of the media module.
inline std::set<std::string> video_only_libraries(const std::filesystem::path& program,
                                                  const std::filesystem::path& media_module) {
  const std::set<std::string> linked = loaded_closure(program);
  std::set<std::string> only;
  for (const std::string& name : loaded_closure(media_module)) {
    if (!linked.count(name)) only.insert(name);
  }
  return only;
}

}  // namespace larkpin::bench
