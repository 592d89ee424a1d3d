/*
 * Runs device tools under the shared limits and turns what went wrong into a DeviceError and its
 * text. A run has two layers of failure: an IoError from the runner goes through device_io_error,
 * while a finished run that did not succeed goes through device_command_error. run_device_tool
 * does not look at the outcome, so its caller must test for success.
 */
#include "device_capture/bridge/device_error.h"

#include <cstdio>

#include "base/utf8_lossy.h"
#include "device_capture/bridge/text_fields.h"

namespace larkpin::device_capture {

std::string DeviceError::message() const {
  // There is no default case, so a compiler that checks switches can point out a new kind without
  // a text.
  switch (kind) {
    case DeviceErrorKind::AdbNotFound: return "Android SDK platform-tools/adb를 찾을 수 없습니다";
    case DeviceErrorKind::CommandFailed: return "device command failed: " + detail;
    case DeviceErrorKind::NotAllowed: return "device is not allowed: " + detail;
    case DeviceErrorKind::InvalidIdentifier: return "invalid device identifier";
    case DeviceErrorKind::InvalidScreenshot: return "invalid screenshot: " + detail;
    case DeviceErrorKind::Io: return "device I/O failed: " + detail;
    case DeviceErrorKind::Unavailable: return "device is not available";
  }
  return {};
}

std::string exit_code_text(std::uint32_t code) {
  // 0xC0000005 gives "exit code: 0xc0000005" and 1 gives "exit code: 1". The longest hexadecimal
  // form is ten characters and a terminator, which fits the buffer.
  if (code & 0x80000000u) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", code);
    return std::string("exit code: ") + hex;
  }
  return "exit code: " + std::to_string(code);
}

DeviceError device_io_error(const IoError& error) { return DeviceError::io(error.message); }

DeviceError device_command_error(const platform::ProcessOutcome& outcome) {
  // Runs ended by a limit are told apart first, since what the tool had written by then need not
  // explain the end.
  if (outcome.end == platform::ProcessEnd::TimedOut) {
    return DeviceError::command_failed("no answer within " + std::to_string(kDeviceToolTimeLimit.count()) + " s");
  }
  if (outcome.end == platform::ProcessEnd::OutputTooLarge) {
    return DeviceError::command_failed("output larger than " + std::to_string(kDeviceToolOutputMiB) + " MiB");
  }
  const std::string error_text(outcome.standard_error.begin(), outcome.standard_error.end());
  const std::string trimmed(trim_unicode_space(utf8_lossy(error_text)));
  // The search is case-sensitive and covers the whole text: "device 'x' not found" gives
  // Unavailable, whose message carries none of the tool's words.
  if (trimmed.find("Invalid device") != std::string::npos || trimmed.find("not found") != std::string::npos)
    return DeviceError::unavailable();
  if (!trimmed.empty()) return DeviceError::command_failed(trimmed);
  // Only a tool that left standard error blank gets here, so the signal or exit code is all there
  // is to show.
  if (outcome.end == platform::ProcessEnd::Signalled)
    return DeviceError::command_failed("exit status signal: " + std::to_string(outcome.signal_number));
  return DeviceError::command_failed("exit status " + exit_code_text(outcome.exit_code));
}

std::expected<platform::ProcessOutcome, IoError> run_device_tool(platform::ProcessRunner& runner,
                                                                 const std::filesystem::path& program,
                                                                 std::vector<std::string> arguments) {
  return runner.run(platform::ProcessRequest{program, std::move(arguments), kDeviceToolTimeLimit, kDeviceToolOutputLimit});
}

}  // namespace larkpin::device_capture
