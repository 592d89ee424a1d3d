#include "companion/fresh_token.h"

#include <openssl/rand.h>

#include <array>

namespace larkpin::companion {

std::expected<std::string, std::string> fresh_companion_token() {
  std::array<unsigned char, 32> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    return std::unexpected(std::string("the system's random source failed"));
  }
  // Each half is one UUID: version nibble 4, variant bits 10.
  for (std::size_t half : {std::size_t{0}, std::size_t{16}}) {
    bytes[half + 6] = static_cast<unsigned char>((bytes[half + 6] & 0x0F) | 0x40);
    bytes[half + 8] = static_cast<unsigned char>((bytes[half + 8] & 0x3F) | 0x80);
  }
  constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
  }
  return out;
}

bool is_companion_token(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace larkpin::companion
