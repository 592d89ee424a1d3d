#include "base/random_ids.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <span>

namespace larkpin {

namespace {

using UuidBytes = std::array<unsigned char, 16>;

// Straight from the kernel's CSPRNG, which waits only until it is first
// seeded. Not through libcrypto's generator: its first use loads the
// library's configuration and providers, milliseconds on the main thread and
// two megabytes of memory for the few ids the program makes.
bool fill_random(std::span<unsigned char> out) {
  while (!out.empty()) {
    const ssize_t got = ::getrandom(out.data(), out.size(), 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out = out.subspan(static_cast<std::size_t>(got));
  }
  return true;
}

std::optional<UuidBytes> random_uuid_bytes() {
  UuidBytes bytes{};
  if (!fill_random(bytes)) return std::nullopt;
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
