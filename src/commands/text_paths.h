#pragma once
// Paths as text: lossless where the bytes are valid UTF-8, every invalid
// sequence replaced by U+FFFD otherwise.

#include <filesystem>
#include <string>
#include <string_view>

namespace larkpin::commands {

std::string utf8_lossy(std::string_view bytes);
inline std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }
bool is_valid_utf8_text(std::string_view bytes);

}  // namespace larkpin::commands
