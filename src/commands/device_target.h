#pragma once
// DeviceTarget, the argument `target` of select_device_capture_target, read by
// the device target rules (object of its four fields, unknown keys refused, or
// the array of them in order). Its words are the capture records'.

#include <string>

#include "capture_records/enums.h"
#include "json/de.h"
#include "json/writer.h"

namespace larkpin::commands {

using capture_records::DeviceConnection;
using capture_records::DevicePlatform;

struct DeviceTarget {
  std::string id;
  std::string name;
  DevicePlatform platform = DevicePlatform::Android;
  DeviceConnection connection = DeviceConnection::Usb;
  bool operator==(const DeviceTarget&) const = default;
};

json::Result<void> read_json(json::Deserializer& d, DeviceTarget& out);
json::WriteResult write_json(json::Writer& w, const DeviceTarget& target);

// parse_device_target_arg / parse_device_platform_arg on an argument's value.
json::Result<DeviceTarget> parse_device_target(json::Value value);
json::Result<DevicePlatform> parse_device_platform(json::Value value);

}  // namespace larkpin::commands
