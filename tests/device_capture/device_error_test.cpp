/*
 * Pins the texts that device errors show, word for word. The first test hands prepared process
 * outcomes to device_command_error, so no program is started; the second makes the other errors
 * directly and checks their messages.
 */
#include "device_capture/bridge/device_error.h"

#include <gtest/gtest.h>

namespace larkpin::device_capture {
namespace {

platform::ProcessOutcome exited(std::uint32_t code, std::string standard_error) {
  platform::ProcessOutcome outcome;
  outcome.end = platform::ProcessEnd::Exited;
  outcome.exit_code = code;
  outcome.standard_error.assign(standard_error.begin(), standard_error.end());
  return outcome;
}

struct CommandErrorCase {
  const char* name;
  platform::ProcessOutcome outcome;
  const char* message;
};

TEST(DeviceCommandError, FailedRunsGiveTheirFixedTexts) {
  // The ways a run can end without an exit code. Each has a text of its own, whatever the program
  // wrote before.
  platform::ProcessOutcome signalled;
  signalled.end = platform::ProcessEnd::Signalled;
  signalled.signal_number = 9;
  platform::ProcessOutcome timed_out;
  timed_out.end = platform::ProcessEnd::TimedOut;
  timed_out.standard_error = {'x'};
  // Its error output contains "not found", which after a normal exit would mean an unavailable
  // device. The way the run ended has to be looked at first.
  platform::ProcessOutcome flooded;
  flooded.end = platform::ProcessEnd::OutputTooLarge;
  // The - 1 leaves out the zero byte that ends the string literal.
  flooded.standard_error.assign(std::begin("error: not found"), std::end("error: not found") - 1);
  // Error text is trimmed, including the Unicode spaces U+3000 and U+00A0, and if nothing is left
  // the exit status is shown instead. Small codes appear in decimal, while 3221225477 appears in
  // hexadecimal as 0xc0000005.
  const CommandErrorCase cases[] = {
      {"not found", exited(1, "error: device 'abc' not found\n"), "device is not available"},
      {"Invalid device", exited(1, "Invalid device: 1234"), "device is not available"},
      {"case counts", exited(1, "NOT FOUND"), "device command failed: NOT FOUND"},
      {"trimmed", exited(1, "  adb: unknown command  \n"), "device command failed: adb: unknown command"},
      {"unicode space trimmed", exited(1, "\xE3\x80\x80oops\xC2\xA0"), "device command failed: oops"},
      {"empty after code 1", exited(1, ""), "device command failed: exit status exit code: 1"},
      {"exception status", exited(3221225477u, ""), "device command failed: exit status exit code: 0xc0000005"},
      {"space only", exited(2, " \n"), "device command failed: exit status exit code: 2"},
      {"signal", signalled, "device command failed: exit status signal: 9"},
      {"time limit", timed_out, "device command failed: no answer within 20 s"},
      {"output bound", flooded, "device command failed: output larger than 64 MiB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(device_command_error(c.outcome).message(), c.message) << c.name;
  }
  // The kind is checked apart from the text, since the message alone would not show which kind was
  // set.
  EXPECT_EQ(device_command_error(cases[0].outcome).kind, DeviceErrorKind::Unavailable);
}

TEST(DeviceErrorMessage, EveryVariantShowsItsPrefix) {
  EXPECT_EQ(DeviceError::adb_not_found().message(), "Android SDK platform-tools/adb를 찾을 수 없습니다");
  EXPECT_EQ(DeviceError::not_allowed("x").message(), "device is not allowed: x");
  EXPECT_EQ(DeviceError::invalid_identifier().message(), "invalid device identifier");
  EXPECT_EQ(DeviceError::invalid_screenshot("invalid dimensions").message(), "invalid screenshot: invalid dimensions");
  // Error number 2 is ENOENT, and the system's own text for it follows the prefix.
  EXPECT_EQ(device_io_error(IoError::from_errno(2)).message(), "device I/O failed: No such file or directory (os error 2)");
  EXPECT_EQ(DeviceError::unavailable().message(), "device is not available");
}

}  // namespace
}  // namespace larkpin::device_capture
