#pragma once
// DeviceError: every failure of the device bridge, with the one text each
// variant shows; and how a finished tool run becomes one.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "base/io_error.h"
#include "platform/process_runner.h"

namespace larkpin::device_capture {

enum class DeviceErrorKind : std::uint8_t {
  AdbNotFound,
  CommandFailed,
  NotAllowed,
  InvalidIdentifier,
  InvalidScreenshot,
  Io,
  Unavailable,
};

struct DeviceError {
  DeviceErrorKind kind = DeviceErrorKind::CommandFailed;
  std::string detail;  // the text after the variant's prefix; empty for the fixed ones

  static DeviceError adb_not_found() { return {DeviceErrorKind::AdbNotFound, {}}; }
  static DeviceError command_failed(std::string text) { return {DeviceErrorKind::CommandFailed, std::move(text)}; }
  static DeviceError not_allowed(std::string text) { return {DeviceErrorKind::NotAllowed, std::move(text)}; }
  static DeviceError invalid_identifier() { return {DeviceErrorKind::InvalidIdentifier, {}}; }
  static DeviceError invalid_screenshot(std::string text) {
    return {DeviceErrorKind::InvalidScreenshot, std::move(text)};
  }
  static DeviceError io(std::string text) { return {DeviceErrorKind::Io, std::move(text)}; }
  static DeviceError unavailable() { return {DeviceErrorKind::Unavailable, {}}; }

  std::string message() const;
  bool operator==(const DeviceError&) const = default;
};

template <class T>
using DeviceResult = std::expected<T, DeviceError>;

// A device that never answers must not hold the device manager's lock for
// ever; every tool run ends after this long at the latest.
inline constexpr std::chrono::seconds kDeviceToolTimeLimit{20};

// A tool that writes without end must not fill memory: no more than this is
// kept of either of its streams. The largest output of a real device tool is
// a screenshot PNG, which even stored without compression takes 4 bytes and a
// little per pixel: 35 MiB for a 3840 x 2400 screen, far beyond any phone or
// tablet, and 64 MiB would hold a 5120 x 3200 one. Listings, dumpsys and
// property outputs are a few hundred KiB at most.
inline constexpr std::size_t kDeviceToolOutputMiB = 64;
inline constexpr std::size_t kDeviceToolOutputLimit = kDeviceToolOutputMiB << 20;

// "exit code: N", in lower-case hexadecimal with "0x" when the top bit is set
// (the form of an exception status).
std::string exit_code_text(std::uint32_t code);

DeviceError device_io_error(const IoError& error);
// A run that did not succeed: Unavailable when its standard error says the
// device is missing, else CommandFailed with that text or the exit status.
DeviceError device_command_error(const platform::ProcessOutcome& outcome);

// One tool run under the time limit and the output bound.
std::expected<platform::ProcessOutcome, IoError> run_device_tool(platform::ProcessRunner& runner,
                                                                 const std::filesystem::path& program,
                                                                 std::vector<std::string> arguments);

}  // namespace larkpin::device_capture
