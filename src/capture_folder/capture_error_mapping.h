#pragma once
// The one way failures met inside a capture become the error record the web
// interface reacts to. Every converter takes its input over and cannot fail.

#include <string>
#include <utility>

#include "base/io_error.h"
#include "capture_backend/capture_error.h"
#include "capture_records/capture_command_error.h"

namespace larkpin::capture_folder {

using capture_records::CaptureCommandError;
using capture_records::CaptureErrorCode;
using capture_records::Recovery;

// The text rule: "disk_full" / "free_space" when the message says the disk is
// full ("No space left", or the error number 28), else "file_write_failed" /
// "retry". The message is kept unchanged.
CaptureCommandError capture_error_from_text(std::string message);

// By the error number when the error carries one: "disk_full" / "free_space"
// for ENOSPC and EDQUOT, else "file_write_failed" / "retry". An error without
// a number came as text and goes by the text rule.
CaptureCommandError capture_error_from_io(IoError error);
// A failure while a JSON document is written: the writers only fail when
// their output fails, so the error is that output's I/O error.
CaptureCommandError capture_error_from_json(IoError error);
// The display text of a PNG encoding failure.
CaptureCommandError capture_error_from_png(std::string encoder_error_text);

// The step worker's channel is closed; the message that could not be
// delivered is dropped here.
template <class UndeliveredMessage>
CaptureCommandError capture_error_from_send(UndeliveredMessage undelivered) {
  [[maybe_unused]] UndeliveredMessage dropped = std::move(undelivered);
  return capture_error_from_text("sending on a closed channel");
}

// Looked up by the kind of the back-end error alone.
CaptureCommandError capture_error_from_platform(capture_backend::CaptureError error);

}  // namespace larkpin::capture_folder
