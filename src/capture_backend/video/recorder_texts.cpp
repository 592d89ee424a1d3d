#include "capture_backend/video/recorder_texts.h"

#include <cstdio>

namespace larkpin::capture_backend::recorder_text {

std::string platform_error_text(const platform::MediaError& error) {
  char code[16];
  std::snprintf(code, sizeof code, "(0x%08X)", static_cast<unsigned>(error.code));
  if (error.description.empty()) return code;
  return error.description + " " + code;
}

CaptureError prefixed(std::string detail) { return CaptureError::message(kPrefix + std::move(detail)); }
CaptureError prefixed(const platform::MediaError& error) { return prefixed(platform_error_text(error)); }
CaptureError prefixed(const IoError& error) { return prefixed(error.text()); }
CaptureError system_sound(const platform::MediaError& error) {
  return prefixed(std::string(kSystemSound) + platform_error_text(error));
}

}  // namespace larkpin::capture_backend::recorder_text
