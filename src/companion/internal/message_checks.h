#pragma once
// The checks every text message of the extension passes, shared by the
// connections that wait for their hello and the one in session: reading,
// the credentials, and what may come before a hello.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "companion/client_message.h"
#include "companion/companion_manager.h"

namespace larkpin::companion::internal {

namespace session_refusal {
inline constexpr const char* kInvalidPayload = "잘못된 companion payload";
inline constexpr const char* kHelloSequence = "hello sequence는 0이어야 합니다.";
inline constexpr const char* kInvalidHello = "잘못된 companion hello";
inline constexpr const char* kHelloFirst = "hello가 필요합니다.";
inline constexpr const char* kEventBeforeHello = "인증 전 companion event";
inline constexpr const char* kNoActiveSession = "활성 Desktop 녹화가 없습니다.";
inline constexpr const char* kEventWithoutSession = "활성 세션 없는 companion event";
inline constexpr const char* kSessionToken = "session token이 일치하지 않습니다.";
inline constexpr const char* kSequence = "sequence가 연속적이지 않습니다.";
}  // namespace session_refusal

// What a refused text gets: the error sent back, the text counted as a
// rejection (none: not counted), and whether the connection then ends.
struct TextRefusal {
  std::string code;
  std::string message;
  std::optional<std::string> recorded;
  bool ends = false;
};

// The envelope of a text that reads and carries this desktop's credentials.
std::expected<CompanionClientEnvelope, TextRefusal> authenticated_envelope(CompanionManager& manager,
                                                                           const std::string& text,
                                                                           std::string_view expected_extension_id);

// A hello opens the sequence and carries no session token.
std::optional<TextRefusal> hello_refusal(const CompanionClientEnvelope& envelope);

// Before its hello a connection may only say hello: what anything else (or
// a malformed hello) gets. None for a hello that may take the session.
std::optional<TextRefusal> before_hello_refusal(const CompanionClientEnvelope& envelope);

}  // namespace larkpin::companion::internal
