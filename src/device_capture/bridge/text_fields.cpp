/*
 * Cuts tool output into lines, fields and trimmed values. Trimming and field splitting decode
 * whole UTF-8 code points and test them against one set of spaces, while lines are cut at bytes.
 * The pieces are views into the caller's text, so that text must outlive them.
 */
#include "device_capture/bridge/text_fields.h"

#include "base/utf8_lossy.h"

namespace larkpin::device_capture {

bool is_unicode_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      // The range ends at U+200A, so the zero width space U+200B does not count as space.
      return c >= 0x2000 && c <= 0x200A;
  }
}

namespace {

// Length of the space at the start of text, 0 when none.
std::size_t leading_space(std::string_view text) {
  if (text.empty()) return 0;
  const auto decoded = decode_code_point(text);
  return is_unicode_space(decoded.code_point) ? decoded.length_bytes : 0;
}

// Length of the space that ends text, 0 when none.
std::size_t trailing_space(std::string_view text) {
  std::size_t start = text.size();
  // Back over at most three continuation bytes to the start of the last code point.
  while (start > 0 && text.size() - start < 4) {
    --start;
    // Continuation bytes have the form 10xxxxxx. For U+3000, bytes E3 80 80, the walk passes both
    // 80s and stops at E3.
    if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) break;
  }
  if (start == text.size()) return 0;
  const auto decoded = decode_code_point(text.substr(start));
  // A code point that ends before the text does leaves stray bytes behind it, as in 20 80; nothing
  // is trimmed then.
  if (decoded.length_bytes != text.size() - start) return 0;
  return is_unicode_space(decoded.code_point) ? decoded.length_bytes : 0;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  while (std::size_t n = leading_space(text)) text.remove_prefix(n);
  while (std::size_t n = trailing_space(text)) text.remove_suffix(n);
  return text;
}

std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  // npos means that no field is open, which is why a run of spaces makes no empty field: " a  b"
  // gives "a" and "b".
  std::size_t start = std::string_view::npos;
  std::size_t at = 0;
  while (at < line.size()) {
    const auto decoded = decode_code_point(line.substr(at));
    const bool space = is_unicode_space(decoded.code_point);
    if (space && start != std::string_view::npos) {
      fields.push_back(line.substr(start, at - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = at;
    }
    // Stepping by whole code points keeps a continuation byte such as A0 from being taken for a
    // space.
    at += decoded.length_bytes;
  }
  if (start != std::string_view::npos) fields.push_back(line.substr(start));
  return fields;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (;;) {
    const auto end = text.find('\n');
    if (end == std::string_view::npos) break;
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(end + 1);
  }
  // Empty lines inside the text are kept, but a final line end adds none: "a\r\n\nb\n" gives "a",
  // "" and "b".
  if (!text.empty()) lines.push_back(text);
  return lines;
}

}  // namespace larkpin::device_capture
