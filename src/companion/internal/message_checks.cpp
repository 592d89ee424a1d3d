/*
 * Turns a message text into either an envelope or a refusal that says what to answer, what to
 * record and whether to hang up. Reading and credentials come first; the hello rules then work on
 * the envelope that passed.
 */
#include "companion/internal/message_checks.h"

namespace larkpin::companion::internal {

std::expected<CompanionClientEnvelope, TextRefusal> authenticated_envelope(CompanionManager& manager,
                                                                           const std::string& text,
                                                                           std::string_view expected_extension_id) {
  auto envelope = parse_companion_envelope(text);
  if (!envelope) {
    // An unreadable text is answered and recorded but does not end the connection, unlike failed
    // credentials below.
    return std::unexpected(TextRefusal{"invalid_payload", envelope.error(), session_refusal::kInvalidPayload, false});
  }
  if (auto refusal = manager.authenticate(*envelope, expected_extension_id)) {
    std::string message(*refusal);
    return std::unexpected(TextRefusal{"authentication_failed", message, message, true});
  }
  return std::move(*envelope);
}

std::optional<TextRefusal> hello_refusal(const CompanionClientEnvelope& envelope) {
  // Sequence 0 without a token passes; sequence 1, or sequence 0 with a token, is refused.
  if (envelope.sequence == 0 && !envelope.session_token) return std::nullopt;
  return TextRefusal{"invalid_hello", session_refusal::kHelloSequence, session_refusal::kInvalidHello, true};
}

std::optional<TextRefusal> before_hello_refusal(const CompanionClientEnvelope& envelope) {
  using Kind = CompanionClientMessage::Kind;
  switch (envelope.message.kind) {
    case Kind::Hello: return hello_refusal(envelope);
    // An early ping is answered with an error yet neither recorded nor fatal, so the client can
    // still send its hello.
    case Kind::Ping: return TextRefusal{"not_authenticated", session_refusal::kHelloFirst, std::nullopt, false};
    case Kind::SemanticEvent:
      return TextRefusal{"not_authenticated", session_refusal::kHelloFirst, session_refusal::kEventBeforeHello, true};
  }
  return std::nullopt;
}

}  // namespace larkpin::companion::internal
