/*
 * Helpers without state that measure UTF-8 text and read decimals.
 */
#include "cloud/text_rules.h"

#include "base/white_space.h"

namespace larkpin::cloud {

namespace {

// Trusts the lead byte: a stray continuation byte would count as 4, hence the need for valid
// UTF-8.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  return 4;
}

}  // namespace

bool is_blank(std::string_view text) { return trim_unicode_white_space(text).empty(); }

std::size_t scalar_prefix_bytes(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t k = 0; k < count && at < text.size(); ++k) {
    at += sequence_length(static_cast<unsigned char>(text[at]));
  }
  // Guards against a cut-off last sequence stepping past the end.
  return at < text.size() ? at : text.size();
}

std::optional<std::uint64_t> parse_decimal_u64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so nothing wraps: after 1844674407370955161 a 5 still fits, a 6
    // is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace larkpin::cloud
