#pragma once
// What the desktop says to the extension: small JSON objects, compact, keys
// in ascending byte order, each with protocolVersion 1.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "companion/companion_manager.h"

namespace larkpin::companion {

std::string companion_error_message(std::string_view code, std::string_view message);
std::string companion_ack_message(std::uint64_t accepted_sequence);
// type_word: "paired" or "session"; the ids are left out without a session.
std::string companion_session_message(std::string_view type_word, const std::optional<CompanionSession>& session);

}  // namespace larkpin::companion
