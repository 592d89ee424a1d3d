#pragma once
// What the companion extension sends: one envelope per WebSocket text
// message, carrying its credentials, its counter and one tagged message.
// Reading is strict and the failure text goes back to the extension as is;
// what the values must be is the session's business.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "companion/semantic_event.h"

namespace larkpin::companion {

struct CompanionClientMessage {
  enum class Kind : std::uint8_t { Hello, SemanticEvent, Ping };
  Kind kind = Kind::Hello;
  std::unique_ptr<CompanionSemanticEvent> event;  // SemanticEvent only
};

struct CompanionClientEnvelope {
  std::uint16_t protocol_version = 0;
  std::string extension_id;
  std::string install_token;
  std::optional<std::string> session_token;
  std::uint64_t sequence = 0;
  CompanionClientMessage message;
};

// The envelope, or the reader's failure text with its line and column.
std::expected<CompanionClientEnvelope, std::string> parse_companion_envelope(std::string_view text);

}  // namespace larkpin::companion
