#pragma once
// capture_device_screenshot: one screenshot of an Android device (adb) or an
// iOS simulator (simctl), decoded to RGBA, with how the screen is turned.
// Android frames stay as adb delivers them; simulator frames are turned
// upright by the simulator window's angle.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/device_target.h"
#include "device_capture/bridge/device_frame.h"
#include "device_capture/bridge/device_tools.h"

namespace larkpin::device_capture {

using capture_records::DeviceConnection;
using capture_records::DevicePlatform;
using commands::DeviceTarget;

// 1 to 128 bytes of ASCII letters, digits, ".", ":", "-", "_".
bool is_valid_device_identifier(std::string_view id);

// The first line that carries a SurfaceOrientation value decides; none, or a
// value that does not start with 0 to 3, gives none.
std::optional<std::uint16_t> android_rotation_from_dumpsys(std::string_view dumpsys_output);
// PlistBuddy's printed angle as 0, 90, 180 or 270; anything else is 0.
std::uint16_t simulator_rotation_from_angle_text(std::string_view angle_text);

// "larkpin-simctl-<pid>-<n>.png", the name a simulator screenshot is written to.
std::string simulator_screenshot_file_name(std::uint64_t counter);

DeviceResult<DeviceFrame> capture_device_screenshot(DeviceTools& tools, const DeviceTarget& target,
                                                    const std::optional<std::string>& custom_adb_path);

}  // namespace larkpin::device_capture
