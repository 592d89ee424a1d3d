#include "base/shown_value.h"

namespace larkpin {

namespace {
bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }
}  // namespace

std::string shown_value(std::string_view text) {
  std::size_t end = 0;
  for (std::size_t chars = 0; end < text.size() && chars < kShownValueChars; ++chars) {
    // One character: a byte and the continuation bytes after it, at most four
    // bytes, so a run of stray continuation bytes still counts.
    std::size_t next = end + 1;
    while (next < text.size() && next - end < 4 && is_continuation(text[next])) ++next;
    end = next;
  }
  if (end == text.size()) return std::string(text);
  std::string out(text.substr(0, end));
  out += "…";
  return out;
}

}  // namespace larkpin
