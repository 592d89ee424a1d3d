#pragma once
// The failure record of capture commands: what the web interface shows
// (message), what it decides on (code) and what the user can do (recovery).
// The command layer's own capture failures and those of the capture
// subsystems share it, so one word list and one writer serve both; it is
// also the lastError of a session snapshot.

#include <cstdint>
#include <string>
#include <string_view>

#include "json/writer.h"

namespace larkpin::capture_records {

// The command layer uses the first eight; the capture subsystems all of them.
enum class CaptureErrorCode : std::uint8_t {
  UnsupportedPlatform,
  UnsupportedSystemVersion,
  PermissionDenied,
  PickerCancelled,
  InvalidTarget,
  TargetClosed,
  CaptureFailed,
  FileWriteFailed,
  InvalidState,
  DiskFull,
  InputMonitoringUnavailable,
};
std::string_view word_of(CaptureErrorCode code);

// The command layer uses the first four; the capture subsystems all of them.
enum class Recovery : std::uint8_t { None, OpenSettings, Retry, ChooseAgain, FreeSpace, ManualMode };
std::string_view word_of(Recovery recovery);

struct CaptureCommandError {
  CaptureErrorCode code = CaptureErrorCode::CaptureFailed;
  std::string message;
  Recovery recovery = Recovery::None;

  // A refusal of a capture manager: "invalid_state" / "retry".
  static CaptureCommandError invalid_state(std::string message) {
    return {CaptureErrorCode::InvalidState, std::move(message), Recovery::Retry};
  }

  bool operator==(const CaptureCommandError&) const = default;
};

// The desktop capture's refusal of what needs a session while it holds none.
// Where no desktop capture can hold one (no display to capture, or none
// registered) a page event is refused with it all the same.
inline constexpr const char* kNoActiveDesktopSession = "활성 세션이 없습니다.";

// {"code":…,"message":…,"recovery":…} in this order.
json::WriteResult write_json(json::Writer& writer, const CaptureCommandError& error);

}  // namespace larkpin::capture_records
