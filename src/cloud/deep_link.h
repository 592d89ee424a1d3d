#pragma once
// The two larkpin:// links: an import link chooses the project of the next
// upload, a pairing link brings back the sign-in's state token with a
// one-time pairing code.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace larkpin::cloud {

// Every pairing code the service issues begins with it.
inline constexpr std::string_view kPairingCodePrefix = "lpair_";

struct ImportLink {
  std::string target_project_id;
  std::uint64_t expected_revision = 0;
  bool operator==(const ImportLink&) const = default;
};

struct PairingLink {
  std::string code;
  std::string state;
  bool operator==(const PairingLink&) const = default;
};

// None: not a usable import link (it is then read as a pairing link).
std::optional<ImportLink> parse_import_link(std::string_view text);
// The failure is the message that becomes the connection's lastError.
std::expected<PairingLink, std::string> parse_pairing_link(std::string_view text);

namespace deep_link_messages {
inline constexpr const char* kNotAUrl = "연결 URL이 올바르지 않습니다.";
inline constexpr const char* kNotPairing = "Larkpin pairing callback이 아닙니다.";
inline constexpr const char* kNoCode = "pairing code가 없습니다.";
inline constexpr const char* kNoState = "pairing state가 없습니다.";
inline constexpr const char* kStateMismatch = "연결 state가 일치하지 않습니다.";
}  // namespace deep_link_messages

}  // namespace larkpin::cloud
