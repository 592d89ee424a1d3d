#pragma once
// An operating-system I/O failure as the program reports it everywhere:
// the system's message followed by " (os error N)", or a fixed text for
// failures that carry no error number ("failed to write whole buffer").

#include <string>

namespace larkpin {

struct IoError {
  int os_code = 0;          // errno; 0 when the failure has no error number
  std::string message;      // full display text

  static IoError from_errno(int code);
  static IoError from_text(std::string text) { return IoError{0, std::move(text)}; }
  // Rust-style short write: the sink accepted no bytes.
  static IoError write_zero() { return from_text("failed to write whole buffer"); }

  const std::string& text() const { return message; }
};

// "No space left on device (os error 28)"
std::string os_error_text(int code);

}  // namespace larkpin
