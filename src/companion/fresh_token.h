#pragma once
// Secrets the link hands out (the install token shown as the pairing code,
// the token of each capture session): 64 lower-case hex digits, two random
// version-4 UUIDs without hyphens, from the system's CSPRNG.

#include <expected>
#include <string>

namespace larkpin::companion {

// Fails only when the random source does, with a text that names no secret.
std::expected<std::string, std::string> fresh_companion_token();

}  // namespace larkpin::companion
