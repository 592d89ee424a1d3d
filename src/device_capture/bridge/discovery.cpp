/*
 * Builds the device inventory from two tools, simctl for simulators and adb for Android devices,
 * and writes it as JSON. list_devices drives the work: each tool's output goes through a parser
 * into entries of one common form, and the joined list is sorted at the end. The two sources fail
 * independently, so a missing or failing tool leaves the other's devices in place. A failed adb
 * run leaves a text in the inventory, whereas a failed simulator listing just adds no entries.
 */
#include "device_capture/bridge/discovery.h"

#include <algorithm>

#include "base/utf8_lossy.h"
#include "device_capture/bridge/adb_locator.h"
#include "device_capture/bridge/text_fields.h"
#include "device_capture/bridge/wireless_host.h"
#include "json/de.h"
#include "json/writer.h"

namespace larkpin::device_capture {

namespace {

// Goes through utf8_lossy because a tool's output is raw bytes and need not be valid UTF-8, while
// the names and ids cut from it end up in JSON.
std::string text_of(const std::vector<std::uint8_t>& bytes) {
  return utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

json::WriteResult write_optional(json::Writer& w, std::string_view key, const std::optional<std::string>& value) {
  if (!value) return w.field_null(key);
  return w.field(key, *value);
}

// Gives none when name, udid or state is absent or not a string, or when isAvailable is present
// but not a bool. An absent isAvailable counts as true.
std::optional<SimctlDevice> simctl_device(const json::Value& value) {
  if (!value.is_object()) return std::nullopt;
  const json::Value* name = value.find("name");
  const json::Value* udid = value.find("udid");
  const json::Value* state = value.find("state");
  if (!name || !name->is_string() || !udid || !udid->is_string() || !state || !state->is_string()) return std::nullopt;
  SimctlDevice device{name->as_string(), udid->as_string(), state->as_string(), true};
  if (const json::Value* available = value.find("isAvailable")) {
    if (!available->is_bool()) return std::nullopt;
    device.is_available = available->as_bool();
  }
  return device;
}

// A run that cannot start, fails or prints something unparsable gives an empty list, so a machine
// without xcrun still gets its Android devices.
std::vector<DeviceInventoryEntry> list_simulators(DeviceTools& tools) {
  auto run = run_device_tool(tools.runner, std::string(kXcrunPath), {"simctl", "list", "devices", "available", "-j"});
  if (!run || !run->succeeded()) return {};
  const std::string_view output(reinterpret_cast<const char*>(run->standard_output.data()),
                                run->standard_output.size());
  return parse_simctl_listing(output).value_or(std::vector<DeviceInventoryEntry>{});
}

}  // namespace

// The writer calls fix the order of the keys. An absent adbPath or adbError is written as null, so
// both keys are present in the text either way.
std::string device_inventory_text(const DeviceInventory& inventory) {
  return json::compact_text([&](json::Writer& w) -> json::WriteResult {
    if (auto r = w.begin_object(); !r) return r;
    if (auto r = w.key("devices"); !r) return r;
    if (auto r = w.begin_array(); !r) return r;
    for (const auto& entry : inventory.devices) {
      if (auto r = w.begin_object(); !r) return r;
      if (auto r = w.field("id", entry.id); !r) return r;
      if (auto r = w.field("name", entry.name); !r) return r;
      if (auto r = w.field("platform", capture_records::word(entry.platform)); !r) return r;
      if (auto r = w.field("connection", capture_records::word(entry.connection)); !r) return r;
      if (auto r = w.field_bool("available", entry.available); !r) return r;
      if (auto r = w.end_object(); !r) return r;
    }
    if (auto r = w.end_array(); !r) return r;
    if (auto r = write_optional(w, "adbPath", inventory.adb_path); !r) return r;
    if (auto r = write_optional(w, "adbError", inventory.adb_error); !r) return r;
    return w.end_object();
  });
}

// Reads "<id> <state> <details>". The line "X1 device usb:1-1 model:Pixel_7" gives the id "X1",
// the name "Pixel 7", a USB connection and available set; a line with fewer than two fields gives
// none.
std::optional<DeviceInventoryEntry> parse_adb_device_line(std::string_view line) {
  const auto fields = split_fields(line);
  if (fields.size() < 2) return std::nullopt;
  DeviceInventoryEntry entry;
  entry.id = std::string(fields[0]);
  entry.platform = DevicePlatform::Android;
  entry.name = "Android device";
  // Fields 0 and 1 are the id and the state, so the search for the model starts at 2. Without a
  // model the generic name set above stays.
  for (std::size_t i = 2; i < fields.size(); ++i) {
    if (fields[i].starts_with("model:")) {
      entry.name = std::string(fields[i].substr(6));
      std::replace(entry.name.begin(), entry.name.end(), '_', ' ');
      break;
    }
  }
  // The connection is judged from the id alone: "emulator-5554" is an emulator, an id with a colon
  // such as "phone:5555" is wireless, and the rest count as USB.
  if (entry.id.starts_with("emulator-")) {
    entry.connection = DeviceConnection::Emulator;
  } else if (entry.id.find(':') != std::string::npos) {
    entry.connection = DeviceConnection::WirelessLan;
  } else {
    entry.connection = DeviceConnection::Usb;
  }
  // A device in another state, such as "unauthorized" or "offline", is still listed but not
  // available. A wireless one must also have an id that check_wireless_host accepts.
  entry.available = fields[1] == "device" &&
                    (entry.connection != DeviceConnection::WirelessLan || check_wireless_host(entry.id).has_value());
  return entry;
}

std::vector<DeviceInventoryEntry> parse_adb_devices_output(std::string_view text) {
  std::vector<DeviceInventoryEntry> entries;
  bool listing = false;
  for (auto line : split_lines(text)) {
    // Lines up to and including the heading are passed over, so notices printed ahead of it are
    // not taken for devices. Output without the heading gives no entries.
    if (!listing) {
      listing = line.starts_with("List of devices");
      continue;
    }
    if (auto entry = parse_adb_device_line(line)) entries.push_back(std::move(*entry));
  }
  return entries;
}

// A simulator that is not booted stays in the list with available false, so it can be shown but is
// not offered as ready.
std::vector<DeviceInventoryEntry> simctl_devices_to_entries(std::span<const SimctlDevice> devices) {
  std::vector<DeviceInventoryEntry> entries;
  for (const auto& device : devices) {
    entries.push_back(DeviceInventoryEntry{device.udid, device.name, DevicePlatform::Ios, DeviceConnection::Simulator,
                                           device.is_available && device.state == "Booted"});
  }
  return entries;
}

// None means the text did not have the expected form, while an empty vector means a good listing
// without iOS devices. One malformed device in an iOS runtime voids the whole listing rather than
// being left out.
std::optional<std::vector<DeviceInventoryEntry>> parse_simctl_listing(std::string_view json_text) {
  auto listing = json::parse_value(json_text);
  if (!listing || !listing->is_object()) return std::nullopt;
  const json::Value* runtimes = listing->find("devices");
  if (!runtimes || !runtimes->is_object()) return std::nullopt;
  std::vector<DeviceInventoryEntry> entries;
  // The value form keeps the runtimes in ascending byte order of their identifiers.
  for (const auto& [runtime, devices] : runtimes->as_object()) {
    // Other runtimes are skipped before their contents are looked at, so an odd entry under one of
    // them does no harm to the iOS devices.
    if (runtime.find("iOS") == std::string::npos) continue;
    if (!devices.is_array()) return std::nullopt;
    std::vector<SimctlDevice> parsed;
    for (const auto& item : devices.as_array()) {
      auto device = simctl_device(item);
      if (!device) return std::nullopt;
      parsed.push_back(std::move(*device));
    }
    auto converted = simctl_devices_to_entries(parsed);
    entries.insert(entries.end(), converted.begin(), converted.end());
  }
  return entries;
}

// Platform comes first, then name, with the id as the tie-breaker, so two devices of the same
// model keep a fixed order whatever order the tools print them in.
void sort_inventory_entries(std::vector<DeviceInventoryEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const DeviceInventoryEntry& a, const DeviceInventoryEntry& b) {
    if (a.platform != b.platform) return a.platform < b.platform;  // Ios is declared first
    if (a.name != b.name) return a.name < b.name;
    return a.id < b.id;
  });
}

// When no adb is found, both adb_path and adb_error stay empty; with a path set, an error means
// that this adb could not be run or did not succeed.
DeviceInventory list_devices(DeviceTools& tools, const std::optional<std::string>& custom_adb_path) {
  DeviceInventory inventory;
  inventory.devices = list_simulators(tools);

  auto& runner = tools.runner;
  // Both lambdas are temporaries that live until find_adb returns, which is as long as it calls
  // them.
  auto adb = find_adb(
      custom_adb_path, [&runner](std::string_view name) { return runner.environment_variable(name); },
      [&runner](const std::filesystem::path& path) { return runner.is_executable_file(path); });
  if (adb) {
    inventory.adb_path = path_text(*adb);
    auto run = run_device_tool(runner, *adb, {"devices", "-l"});
    if (!run) {
      inventory.adb_error = device_io_error(run.error()).message();
    } else if (!run->succeeded()) {
      inventory.adb_error = device_command_error(*run).message();
    } else {
      auto android = parse_adb_devices_output(text_of(run->standard_output));
      inventory.devices.insert(inventory.devices.end(), android.begin(), android.end());
    }
  }
  // Sorting waits until both sources are in, and also runs when adb failed, so the simulators
  // alone come out in order too.
  sort_inventory_entries(inventory.devices);
  return inventory;
}

}  // namespace larkpin::device_capture
