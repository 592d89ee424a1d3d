#pragma once
// Discovery: the device inventory of the device picker, from simctl's list of
// simulators and adb's list of devices. A listing never fails: adb's failure
// is told in adbError, simctl's not at all.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capture_records/enums.h"
#include "device_capture/bridge/device_error.h"
#include "device_capture/bridge/device_tools.h"

namespace larkpin::device_capture {

using capture_records::DeviceConnection;
using capture_records::DevicePlatform;

struct DeviceInventoryEntry {
  std::string id;
  std::string name;
  DevicePlatform platform = DevicePlatform::Android;
  DeviceConnection connection = DeviceConnection::Usb;
  bool available = false;
  bool operator==(const DeviceInventoryEntry&) const = default;
};

struct DeviceInventory {
  std::vector<DeviceInventoryEntry> devices;
  std::optional<std::string> adb_path;
  std::optional<std::string> adb_error;
  bool operator==(const DeviceInventory&) const = default;
};

struct SimctlDevice {
  std::string name;
  std::string udid;
  std::string state;
  bool is_available = true;  // absent counts as true
};

// {"devices":[{id,name,platform,connection,available}…],"adbPath":…,"adbError":…}
std::string device_inventory_text(const DeviceInventory& inventory);

std::optional<DeviceInventoryEntry> parse_adb_device_line(std::string_view line);
std::vector<DeviceInventoryEntry> parse_adb_devices_output(std::string_view text);
std::vector<DeviceInventoryEntry> simctl_devices_to_entries(std::span<const SimctlDevice> devices);
// The entries of simctl's JSON listing; none when anything in it is amiss.
std::optional<std::vector<DeviceInventoryEntry>> parse_simctl_listing(std::string_view json_text);
// iOS before Android, then name, then id, byte by byte; stable.
void sort_inventory_entries(std::vector<DeviceInventoryEntry>& entries);

DeviceInventory list_devices(DeviceTools& tools, const std::optional<std::string>& custom_adb_path);

}  // namespace larkpin::device_capture
