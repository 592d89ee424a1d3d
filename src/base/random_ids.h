#pragma once
// The one maker of random identifiers and secrets: version-4 UUIDs (random
// but for the version nibble 4 and the variant bits 10) from the system's
// CSPRNG. Each is none only when the random source fails.

#include <optional>
#include <string>

namespace larkpin {

// One UUID, hyphenated, lower case: the id of a capture session.
std::optional<std::string> random_uuid();

// Two UUIDs as 64 lower-case hex digits without hyphens: a secret handed out
// (a pairing code, a session token, the state of a sign-in).
std::optional<std::string> random_token();

}  // namespace larkpin
