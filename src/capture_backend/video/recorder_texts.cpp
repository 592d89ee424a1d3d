/*
 * Turns recorder failures into CaptureErrors. Each public builder ends in prefixed(std::string),
 * the one place that adds kPrefix, so details are passed without it. Platform errors become
 * description and code first; module errors pick their wording by kind.
 */
#include "capture_backend/video/recorder_texts.h"

#include <cstdio>

namespace larkpin::capture_backend::recorder_text {

std::string platform_error_text(const platform::MediaError& error) {
  // The text takes 12 characters and a terminator. A negative 32-bit code prints as its unsigned
  // pattern: -1 gives (0xFFFFFFFF).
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

namespace {
// The text with each "{}" in turn replaced by the next number.
std::string with_numbers(std::string text, std::initializer_list<std::uint32_t> numbers) {
  std::size_t at = 0;
  for (std::uint32_t number : numbers) {
    at = text.find("{}", at);
    if (at == std::string::npos) break;
    const std::string digits = std::to_string(number);
    text.replace(at, 2, digits);
    // Moves past the digits just written, so the search resumes after them: "{}/{}" with 3 and 12
    // becomes "3/{}", then "3/12". Surplus numbers are ignored.
    at += digits.size();
  }
  return text;
}
}  // namespace

CaptureError media_module(const platform::MediaModuleError& error) {
  const std::string module = error.module.string();
  switch (error.kind) {
    case platform::MediaModuleFailure::Missing: return prefixed(kMediaModuleMissing + module);
    case platform::MediaModuleFailure::NotLoadable:
      return prefixed(kMediaModuleNotLoadable + (error.detail.empty() ? module : error.detail));
    case platform::MediaModuleFailure::NoEntry: return prefixed(kMediaModuleNoEntry + module);
    case platform::MediaModuleFailure::WrongVersion:
      // The path is appended after the replacement, so a "{}" within it stays untouched.
      return prefixed(with_numbers(kMediaModuleWrongVersion, {error.found_version, error.expected_version}) + module);
  }
  // Reached only by a kind that matches none of the cases.
  return prefixed(kMediaModuleNotLoadable + module);
}

}  // namespace larkpin::capture_backend::recorder_text
