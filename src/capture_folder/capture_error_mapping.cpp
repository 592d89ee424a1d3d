#include "capture_folder/capture_error_mapping.h"

#include <cerrno>
#include <string_view>

namespace larkpin::capture_folder {

namespace {

using Code = capture_records::CaptureErrorCode;
using capture_records::Recovery;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "os error 28" only as the whole error number: "os error 280" is another
// error that merely begins with the same digits.
bool names_error_number_28(std::string_view message) {
  constexpr std::string_view kNeedle = "os error 28";
  for (std::size_t at = message.find(kNeedle); at != std::string_view::npos;
       at = message.find(kNeedle, at + 1)) {
    std::size_t after = at + kNeedle.size();
    if (after == message.size() || !is_digit(message[after])) return true;
  }
  return false;
}

bool says_disk_full(std::string_view message) {
  return message.find("No space left") != std::string_view::npos || names_error_number_28(message);
}

// A full disk and a used-up quota both want space freed before a retry.
bool is_full_disk_number(int os_code) { return os_code == ENOSPC || os_code == EDQUOT; }

CaptureCommandError write_failure(bool disk_full, std::string message) {
  if (disk_full) return {Code::DiskFull, std::move(message), Recovery::FreeSpace};
  return {Code::FileWriteFailed, std::move(message), Recovery::Retry};
}

}  // namespace

CaptureCommandError capture_error_from_text(std::string message) {
  const bool disk_full = says_disk_full(message);
  return write_failure(disk_full, std::move(message));
}

CaptureCommandError capture_error_from_io(IoError error) {
  // An error without a number came here as text from elsewhere (a library,
  // a content writer): only its words can tell.
  if (error.os_code == 0) return capture_error_from_text(std::move(error.message));
  return write_failure(is_full_disk_number(error.os_code), std::move(error.message));
}

CaptureCommandError capture_error_from_json(IoError error) { return capture_error_from_io(std::move(error)); }

CaptureCommandError capture_error_from_png(std::string encoder_error_text) {
  return capture_error_from_text(std::move(encoder_error_text));
}

CaptureCommandError capture_error_from_platform(capture_backend::CaptureError error) {
  using Kind = capture_backend::CaptureError::Kind;
  std::string message = error.text();
  switch (error.kind()) {
    case Kind::PickerCancelled: return {Code::PickerCancelled, std::move(message), Recovery::ChooseAgain};
    case Kind::WrongTargetKind: return {Code::InvalidTarget, std::move(message), Recovery::ChooseAgain};
    case Kind::PermissionDenied: return {Code::PermissionDenied, std::move(message), Recovery::OpenSettings};
    case Kind::TargetClosed: return {Code::TargetClosed, std::move(message), Recovery::ChooseAgain};
    case Kind::Message: return {Code::CaptureFailed, std::move(message), Recovery::Retry};
    case Kind::InputMonitoringUnavailable:
      return {Code::InputMonitoringUnavailable, std::move(message), Recovery::ManualMode};
  }
  return {Code::CaptureFailed, std::move(message), Recovery::Retry};
}

}  // namespace larkpin::capture_folder
