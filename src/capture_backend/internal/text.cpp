#include "capture_backend/internal/text.h"

#include <cstdint>

namespace larkpin::capture_backend::internal {

namespace {

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Decodes the code point starting at text[k]; gives its byte length (1 for a
// byte that starts no valid sequence, which is never white space).
std::size_t decode_at(std::string_view text, std::size_t k, char32_t& out) {
  const auto b0 = static_cast<std::uint8_t>(text[k]);
  std::size_t length = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || k + length > text.size()) {
    out = 0xFFFD;
    return 1;
  }
  char32_t c = length == 1 ? b0 : length == 2 ? (b0 & 0x1F) : length == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<std::uint8_t>(text[k + i]);
    if ((b & 0xC0) != 0x80) {
      out = 0xFFFD;
      return 1;
    }
    c = (c << 6) | (b & 0x3F);
  }
  out = c;
  return length;
}

// The byte length of the code point that ends just before text[end].
std::size_t last_code_point(std::string_view text, std::size_t end, char32_t& out) {
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
  char32_t c;
  const std::size_t length = decode_at(text, start, c);
  if (start + length != end) {
    out = 0xFFFD;
    return 1;
  }
  out = c;
  return length;
}

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t c;
    const std::size_t n = decode_at(text, begin, c);
    if (!is_white_space(c)) break;
    begin += n;
  }
  std::size_t end = text.size();
  while (end > begin) {
    char32_t c;
    const std::size_t n = last_code_point(text, end, c);
    if (!is_white_space(c)) break;
    end -= n;
  }
  return text.substr(begin, end - begin);
}

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace larkpin::capture_backend::internal
