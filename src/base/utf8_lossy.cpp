#include "base/utf8_lossy.h"

#include <cstdint>

namespace larkpin {

namespace {

struct LeadByte {
  std::size_t length_bytes;
  // The allowed range of the second byte; later bytes are always 80..BF.
  // The narrow ranges exclude overlong forms, surrogates and code points
  // above U+10FFFF at the earliest byte that shows them.
  std::uint8_t second_low;
  std::uint8_t second_high;
};

// Length 0: a byte that begins no sequence (a continuation byte, C0, C1, F5..FF).
constexpr LeadByte lead_byte(std::uint8_t b) {
  if (b < 0x80) return {1, 0, 0};
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

}  // namespace

DecodedCodePoint decode_code_point(std::string_view bytes) {
  if (bytes.empty()) return {kReplacementCharacter, 0};
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
  const LeadByte lead = lead_byte(byte(0));
  if (lead.length_bytes == 0) return {kReplacementCharacter, 1};
  if (lead.length_bytes == 1) return {byte(0), 1};
  char32_t code_point = byte(0) & (0xFF >> (lead.length_bytes + 1));
  for (std::size_t k = 1; k < lead.length_bytes; ++k) {
    const std::uint8_t low = k == 1 ? lead.second_low : 0x80;
    const std::uint8_t high = k == 1 ? lead.second_high : 0xBF;
    // The bytes read so far are the maximal invalid subsequence; the byte
    // that broke it starts the next one.
    if (k >= bytes.size() || byte(k) < low || byte(k) > high) return {kReplacementCharacter, k};
    code_point = (code_point << 6) | (byte(k) & 0x3F);
  }
  return {code_point, lead.length_bytes};
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const DecodedCodePoint decoded = decode_code_point(bytes);
    // A U+FFFD in the input and one standing for invalid bytes are the same three bytes.
    if (decoded.code_point == kReplacementCharacter) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(bytes.substr(0, decoded.length_bytes));
    }
    bytes.remove_prefix(decoded.length_bytes);
  }
  return out;
}

}  // namespace larkpin
