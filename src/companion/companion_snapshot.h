#pragma once
// The companion link as the web interface sees it: the answer of
// companion_snapshot and reset_companion_pairing and the payload of
// "companion-updated". Never carries the session token.

#include <cstdint>
#include <optional>
#include <string>

namespace larkpin::companion {

inline constexpr std::uint16_t kCompanionPort = 43111;

struct CompanionSnapshot {
  std::uint16_t port = kCompanionPort;
  bool loopback_only = true;
  bool server_running = false;
  bool paired = false;
  bool connected = false;
  bool recording = false;
  std::optional<std::string> session_id;
  std::optional<std::string> pairing_code;  // only while no extension is bound
  std::uint64_t accepted_events = 0;
  std::uint64_t rejected_events = 0;
  std::optional<std::string> last_error;
  bool operator==(const CompanionSnapshot&) const = default;
};

// Compact JSON, keys in the record's order; absent optionals leave their key out.
std::string companion_snapshot_text(const CompanionSnapshot& snapshot);

}  // namespace larkpin::companion
