#pragma once
// Secrets the link hands out (the install token shown as the pairing code,
// the token of each capture session): 64 lower-case hex digits, two random
// version-4 UUIDs without hyphens, from the system's CSPRNG.

#include <expected>
#include <string>
#include <string_view>

namespace larkpin::companion {

// Fails only when the random source does, with a text that names no secret.
std::expected<std::string, std::string> fresh_companion_token();

// The written form of such a token: 64 lower-case hex digits.
bool is_companion_token(std::string_view text);

}  // namespace larkpin::companion
