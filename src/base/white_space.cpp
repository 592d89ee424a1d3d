#include "base/white_space.h"

#include "base/utf8_lossy.h"

namespace larkpin {

bool is_unicode_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_unicode_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const DecodedCodePoint decoded = decode_code_point(text.substr(begin));
    if (!is_unicode_white_space(decoded.code_point)) break;
    begin += decoded.length_bytes;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // A byte that is no continuation byte starts a code point whichever way
    // the text before it decodes, so the last one can be found backwards.
    std::size_t start = end - 1;
    while (start > begin && end - start < 3 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const DecodedCodePoint decoded = decode_code_point(text.substr(start, end - start));
    if (decoded.length_bytes != end - start || !is_unicode_white_space(decoded.code_point)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace larkpin
