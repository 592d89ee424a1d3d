#pragma once
// Text from bytes the system hands over (window titles, paths, process
// names, folder names). Valid UTF-8 is kept byte for byte; every maximal
// invalid subsequence becomes one U+FFFD, the count a browser's decoder
// gives, so the same bytes read the same on the page and in every record.
// The result is always valid UTF-8 and may go into any JSON record.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace larkpin {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

struct DecodedCodePoint {
  char32_t code_point = kReplacementCharacter;  // U+FFFD for an invalid subsequence
  std::size_t length_bytes = 0;                 // at least 1 for non-empty input
};

// The code point at the start of bytes, or U+FFFD with the length of the
// maximal invalid subsequence there. Empty input gives length 0.
DecodedCodePoint decode_code_point(std::string_view bytes);

std::string utf8_lossy(std::string_view bytes);

inline std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

}  // namespace larkpin
