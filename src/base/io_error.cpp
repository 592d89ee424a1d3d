#include "base/io_error.h"

#include <cstring>

#include "base/utf8_lossy.h"

namespace larkpin {

std::string os_error_text(int code) {
  char buffer[256];
  // GNU strerror_r returns the message pointer, which may not be the buffer.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  // The message is in the locale's encoding once the toolkit has set the
  // locale; the error records that carry it are JSON text.
  return utf8_lossy(text) + " (os error " + std::to_string(code) + ")";
}

IoError IoError::from_errno(int code) { return IoError{code, os_error_text(code)}; }

}  // namespace larkpin
