/*
 * Turns failures of the file, JSON, PNG and platform layers into the command error the page
 * receives: a code, the original text and a suggested recovery. The first three kinds are judged
 * by their text alone, in capture_error_from_text, which tells a full disk from other write
 * failures. Platform errors carry a kind and are mapped by it.
 */
#include "smart_capture/capture_error_mapping.h"

#include <string_view>

namespace larkpin::smart_capture {

namespace {

using Code = capture_records::CaptureErrorCode;
using capture_records::Recovery;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "os error 28" only as the whole error number: "os error 280" is another
// error that merely begins with the same digits.
bool names_error_number_28(std::string_view message) {
  constexpr std::string_view kNeedle = "os error 28";
  // The search resumes one character after a rejected match, so a text that names error 280 first
  // and error 28 later is still recognised.
  for (std::size_t at = message.find(kNeedle); at != std::string_view::npos;
       at = message.find(kNeedle, at + 1)) {
    // For "os error 280" found at 0, after is 11 and the character there is "0", so the match is
    // rejected; in "(os error 28)" a ")" follows and it counts. The end of the text counts too,
    // and is tested first so that the index stays in range.
    std::size_t after = at + kNeedle.size();
    if (after == message.size() || !is_digit(message[after])) return true;
  }
  return false;
}

bool says_disk_full(std::string_view message) {
  return message.find("No space left") != std::string_view::npos || names_error_number_28(message);
}

}  // namespace

CaptureCommandError capture_error_from_text(std::string message) {
  if (says_disk_full(message)) return {Code::DiskFull, std::move(message), Recovery::FreeSpace};
  return {Code::FileWriteFailed, std::move(message), Recovery::Retry};
}

CaptureCommandError capture_error_from_io(IoError error) { return capture_error_from_text(std::move(error.message)); }

CaptureCommandError capture_error_from_json(IoError error) {
  return capture_error_from_text(std::move(error.message));
}

CaptureCommandError capture_error_from_png(std::string encoder_error_text) {
  return capture_error_from_text(std::move(encoder_error_text));
}

// Every listed kind returns from the switch; the return below it gives any other value the same
// answer as Kind::Message.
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

}  // namespace larkpin::smart_capture
