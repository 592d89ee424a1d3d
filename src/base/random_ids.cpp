#include "base/random_ids.h"

#include <openssl/rand.h>

#include <array>

namespace larkpin {

namespace {

using UuidBytes = std::array<unsigned char, 16>;

std::optional<UuidBytes> random_uuid_bytes() {
  UuidBytes bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return std::nullopt;
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  return bytes;
}

// The hex digits of a UUID, with the hyphens of its 8-4-4-4-12 form or none.
void append_uuid(std::string& out, const UuidBytes& bytes, bool hyphens) {
  constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (hyphens && (i == 4 || i == 6 || i == 8 || i == 10)) out += '-';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0x0F];
  }
}

}  // namespace

std::optional<std::string> random_uuid() {
  auto bytes = random_uuid_bytes();
  if (!bytes) return std::nullopt;
  std::string text;
  append_uuid(text, *bytes, true);
  return text;
}

std::optional<std::string> random_token() {
  std::string token;
  token.reserve(64);
  for (int half = 0; half < 2; ++half) {
    auto bytes = random_uuid_bytes();
    if (!bytes) return std::nullopt;
    append_uuid(token, *bytes, false);
  }
  return token;
}

}  // namespace larkpin
