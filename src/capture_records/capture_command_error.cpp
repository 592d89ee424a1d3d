/*
 * Writes a capture error as a JSON object of three texts: a code word, the message and a recovery
 * word. write_json takes both words from the word_of overloads, which map enumerators to fixed
 * text. The words are what a reader of the JSON sees, so an enumerator can be renamed without
 * effect there, but a changed word cannot.
 */
#include "capture_records/capture_command_error.h"

namespace larkpin::capture_records {

// A switch rather than a table, so a new enumerator without its word fails the build.
std::string_view word_of(CaptureErrorCode code) {
  switch (code) {
    case CaptureErrorCode::UnsupportedPlatform: return "unsupported_platform";
    case CaptureErrorCode::UnsupportedSystemVersion: return "unsupported_system_version";
    case CaptureErrorCode::PermissionDenied: return "permission_denied";
    case CaptureErrorCode::PickerCancelled: return "picker_cancelled";
    case CaptureErrorCode::InvalidTarget: return "invalid_target";
    case CaptureErrorCode::TargetClosed: return "target_closed";
    case CaptureErrorCode::CaptureFailed: return "capture_failed";
    case CaptureErrorCode::FileWriteFailed: return "file_write_failed";
    case CaptureErrorCode::InvalidState: return "invalid_state";
    case CaptureErrorCode::DiskFull: return "disk_full";
    case CaptureErrorCode::InputMonitoringUnavailable: return "input_monitoring_unavailable";
  }
  // Reached only by a value that is no enumerator, such as one cast from an integer; it gets the
  // word of CaptureFailed.
  return "capture_failed";
}

std::string_view word_of(Recovery recovery) {
  switch (recovery) {
    case Recovery::None: return "none";
    case Recovery::OpenSettings: return "open_settings";
    case Recovery::Retry: return "retry";
    case Recovery::ChooseAgain: return "choose_again";
    case Recovery::FreeSpace: return "free_space";
    case Recovery::ManualMode: return "manual_mode";
  }
  // As above, a value outside the enumeration still yields a word, here the one for no recovery.
  return "none";
}

json::WriteResult write_json(json::Writer& writer, const CaptureCommandError& error) {
  if (auto r = writer.begin_object(); !r) return r;
  if (auto r = writer.field("code", word_of(error.code)); !r) return r;
  if (auto r = writer.field("message", error.message); !r) return r;
  if (auto r = writer.field("recovery", word_of(error.recovery)); !r) return r;
  return writer.end_object();
}

}  // namespace larkpin::capture_records
