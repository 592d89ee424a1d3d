#pragma once
// What the device bridge runs its tools with, chosen once at start-up.

#include <string_view>

#include "platform/file_system.h"
#include "platform/process_runner.h"

namespace larkpin::device_capture {

struct DeviceTools {
  platform::ProcessRunner& runner;
  platform::FileSystem& files;
};

inline constexpr std::string_view kXcrunPath = "/usr/bin/xcrun";
inline constexpr std::string_view kPlistBuddyPath = "/usr/libexec/PlistBuddy";

}  // namespace larkpin::device_capture
