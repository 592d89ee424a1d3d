#include "base/io_error.h"

#include <cstring>

namespace larkpin {

std::string os_error_text(int code) {
  char buffer[256];
  // GNU strerror_r returns the message pointer, which may not be the buffer.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(code) + ")";
}

IoError IoError::from_errno(int code) { return IoError{code, os_error_text(code)}; }

}  // namespace larkpin
