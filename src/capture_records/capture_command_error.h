#pragma once
// The failure record of the capture subsystems: what the web interface shows
// (message), what it decides on (code) and what the user can do (recovery).
// It is also the lastError of a session snapshot.

#include <string>

#include "json/writer.h"

namespace larkpin::capture_records {

namespace error_code {
inline constexpr const char* kInvalidState = "invalid_state";
inline constexpr const char* kFileWriteFailed = "file_write_failed";
inline constexpr const char* kDiskFull = "disk_full";
inline constexpr const char* kPickerCancelled = "picker_cancelled";
inline constexpr const char* kInvalidTarget = "invalid_target";
inline constexpr const char* kPermissionDenied = "permission_denied";
inline constexpr const char* kTargetClosed = "target_closed";
inline constexpr const char* kCaptureFailed = "capture_failed";
inline constexpr const char* kInputMonitoringUnavailable = "input_monitoring_unavailable";
}  // namespace error_code

namespace recovery {
inline constexpr const char* kNone = "none";
inline constexpr const char* kRetry = "retry";
inline constexpr const char* kFreeSpace = "free_space";
inline constexpr const char* kChooseAgain = "choose_again";
inline constexpr const char* kOpenSettings = "open_settings";
inline constexpr const char* kManualMode = "manual_mode";
}  // namespace recovery

struct CaptureCommandError {
  std::string code;
  std::string message;
  std::string recovery;

  // A refusal of a capture manager: "invalid_state" / "retry".
  static CaptureCommandError invalid_state(std::string message) {
    return {error_code::kInvalidState, std::move(message), recovery::kRetry};
  }

  bool operator==(const CaptureCommandError&) const = default;
};

// {"code":…,"message":…,"recovery":…} in this order.
json::WriteResult write_json(json::Writer& writer, const CaptureCommandError& error);

}  // namespace larkpin::capture_records
