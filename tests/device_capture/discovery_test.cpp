/*
 * Tests how attached devices are found, from single lines of tool output up to the finished
 * inventory text. The parser tests pass literal adb and simctl output and look at the entries made
 * from it. The ListDevices tests run the whole path with a fake adb and a runner whose answers can
 * be replaced. In that path simctl is asked before adb, the entries of both are sorted into one
 * list, and an adb failure is kept beside the devices instead of discarding them.
 */
#include "device_capture/bridge/discovery.h"

#include <gtest/gtest.h>

#include "bridge_fixture.h"
#include "device_capture/bridge/wireless_host.h"

namespace larkpin::device_capture {
namespace {

using C = DeviceConnection;

// The name is the model with underscores turned into spaces. Without a model field it is "Android
// device", but an empty field gives an empty name. The serial decides the connection: an emulator-
// prefix, a host with a port, or else USB.
TEST(ParseAdbDeviceLine, NameConnectionAndAvailability) {
  struct Case {
    const char* line;
    const char* name;
    DeviceConnection connection;
    bool available;
  } cases[] = {
      {"emulator-5554          device product:sdk_gphone64_x86_64 model:sdk_gphone64_x86_64 device:emu64xa transport_id:1",
       "sdk gphone64 x86 64", C::Emulator, true},
      {"R58M123ABC\tunauthorized usb:1-1 transport_id:2", "Android device", C::Usb, false},
      {"R58M123ABC device usb:1-1 model:Pixel_7", "Pixel 7", C::Usb, true},
      {"R58M123ABC offline model:", "", C::Usb, false},
      {"192.168.1.20:5555 device model:Tab", "Tab", C::WirelessLan, true},
      {"10.0.2.2:5555 device", "Android device", C::WirelessLan, true},
      {"172.31.0.9:5555 device", "Android device", C::WirelessLan, true},
      {"169.254.3.4:5555 device", "Android device", C::WirelessLan, true},
      {"[fe80::1]:5555 device", "Android device", C::WirelessLan, true},
      {"172.32.0.9:5555 device", "Android device", C::WirelessLan, false},
      {"127.0.0.1:5555 device", "Android device", C::WirelessLan, false},
      {"8.8.8.8:5555 device", "Android device", C::WirelessLan, false},
      {"phone.local:5555 device", "Android device", C::WirelessLan, false},
      {"[fe80::1%wlan0]:5555 device", "Android device", C::WirelessLan, false},
      {"192.168.1.20:5555 offline", "Android device", C::WirelessLan, false},
  };
  for (const auto& c : cases) {
    auto entry = parse_adb_device_line(c.line);
    ASSERT_TRUE(entry.has_value()) << c.line;
    EXPECT_EQ(entry->name, c.name) << c.line;
    EXPECT_EQ(entry->connection, c.connection) << c.line;
    EXPECT_EQ(entry->available, c.available) << c.line;
    EXPECT_EQ(entry->platform, DevicePlatform::Android);
  }
  auto first = parse_adb_device_line(cases[0].line);
  EXPECT_EQ(first->id, "emulator-5554");
  // A serial without a state is no device line, and neither is a blank one.
  EXPECT_FALSE(parse_adb_device_line("emulator-5554").has_value());
  EXPECT_FALSE(parse_adb_device_line("   ").has_value());
  EXPECT_FALSE(parse_adb_device_line("").has_value());
}

TEST(CheckWirelessHost, PrivateAndLinkLocalAddressesOnly) {
  struct Case {
    const char* serial;
    const char* refusal;  // nullptr: accepted
  } cases[] = {
      {"192.168.1.20:5555", nullptr},
      {"10.0.2.2:5555", nullptr},
      {"172.16.0.1:5555", nullptr},
      {"172.31.0.9:5555", nullptr},
      {"169.254.3.4:5555", nullptr},
      {"[fe80::1]:5555", nullptr},
      {"[fd12:3456::7]:5555", nullptr},
      {"172.32.0.9:5555", "wireless device must be on a private or link-local LAN"},
      {"127.0.0.1:5555", "wireless device must be on a private or link-local LAN"},
      {"8.8.8.8:5555", "wireless device must be on a private or link-local LAN"},
      {"[::ffff:10.0.0.1]:5555", "wireless device must be on a private or link-local LAN"},
      {"[::1]:5555", "wireless device must be on a private or link-local LAN"},
      {"[fe80::1%wlan0]:5555", "wireless host is not an IP"},
      {"phone.local:5555", "wireless host is not an IP"},
      {"192.168.01.20:5555", "wireless host is not an IP"},
      {"192.168.1:5555", "wireless host is not an IP"},
      {"256.1.1.1:5555", "wireless host is not an IP"},
  };
  for (const auto& c : cases) {
    auto result = check_wireless_host(c.serial);
    if (!c.refusal) {
      EXPECT_TRUE(result.has_value()) << c.serial;
    } else {
      ASSERT_FALSE(result.has_value()) << c.serial;
      // The error is compared as a whole, so kind and text must both match.
      EXPECT_EQ(result.error(), DeviceError::not_allowed(c.refusal)) << c.serial;
    }
  }
}

TEST(ParseAdbDevicesOutput, SkipsEverythingUpToTheListHeader) {
  // The daemon messages come before the header, and the lines end in CR LF. After the header, the
  // blank line and the serial without a state are skipped without ending the list.
  const std::string output =
      "* daemon not running; starting now at tcp:5037\r\n* daemon started successfully\r\n"
      "List of devices attached\r\nemulator-5554\tdevice model:A\r\n\r\nserial-only\r\nR58M unauthorized";
  auto entries = parse_adb_devices_output(output);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].id, "emulator-5554");
  EXPECT_EQ(entries[1].id, "R58M");  // a last line without line end counts
  // Without the header nothing counts as a device, even a line that would parse by itself.
  EXPECT_TRUE(parse_adb_devices_output("emulator-5554 device\n").empty());
}

TEST(ParseSimctlListing, OnlyIosRuntimesAndWellFormedDevices) {
  // The watchOS device is left out. The tvOS value is an object instead of an array and still does
  // no harm, because the runtime is passed over before the shape of its value matters.
  const char* listing = R"({"devices":{
    "com.apple.CoreSimulator.SimRuntime.watchOS-10-0":[{"name":"Watch","udid":"W1","state":"Booted"}],
    "com.apple.CoreSimulator.SimRuntime.iOS-17-0":[
      {"name":"iPhone 15","udid":"A-1","state":"Booted"},
      {"name":"iPhone SE","udid":"B-2","state":"Shutdown","isAvailable":true},
      {"name":"iPad","udid":"C-3","state":"Booted","isAvailable":false,"extra":1}],
    "tvOS":{"not":"an array, but not used"}}, "runtimes":[]})";
  auto entries = parse_simctl_listing(listing);
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0], (DeviceInventoryEntry{"A-1", "iPhone 15", DevicePlatform::Ios, C::Simulator, true}));
  // Available takes both the state Booted and an isAvailable that is not false. A missing
  // isAvailable counts as true, as the first entry shows.
  EXPECT_FALSE((*entries)[1].available);
  EXPECT_FALSE((*entries)[2].available);

  // One malformed part under an iOS runtime fails the whole listing instead of dropping a single
  // device. A null isAvailable is malformed too and is not treated like a missing one.
  EXPECT_FALSE(parse_simctl_listing(R"({"devices":{"iOS-17":{"a":1}}})").has_value());
  EXPECT_FALSE(parse_simctl_listing(R"({"devices":{"iOS-17":[{"name":"x","udid":"y","state":"Booted","isAvailable":null}]}})").has_value());
  EXPECT_FALSE(parse_simctl_listing(R"({"devices":{"iOS-17":[{"name":"x","state":"Booted"}]}})").has_value());
  EXPECT_FALSE(parse_simctl_listing(R"({"runtimes":[]})").has_value());
  // Text after the closing brace fails the parse, even though the object before it is complete.
  EXPECT_FALSE(parse_simctl_listing(R"({"devices":{}} trailing)").has_value());
}

TEST(SortInventoryEntries, IosFirstThenNameThenIdByteOrder) {
  std::vector<DeviceInventoryEntry> entries = {
      {"2", "b", DevicePlatform::Android, C::Usb, true}, {"1", "b", DevicePlatform::Android, C::Usb, true},
      {"3", "B", DevicePlatform::Android, C::Usb, true}, {"4", "z", DevicePlatform::Ios, C::Simulator, true}};
  // The iOS entry leads despite its name z. Then "B" sorts before "b" because bytes are compared
  // without regard to case rules, and the two entries named "b" fall back to their ids.
  sort_inventory_entries(entries);
  std::vector<std::string> ids;
  for (const auto& e : entries) ids.push_back(e.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"4", "3", "1", "2"}));
}

class ListDevices : public BridgeFixture {};

TEST_F(ListDevices, ListsTheFakeAdbDevicesWithoutSimulatorsOnLinux) {
  adb_.set_devices_output(
      "List of devices attached\nemulator-5554          device product:sdk model:sdk_gphone64_x86_64 "
      "transport_id:1\n192.168.1.20:5555 device model:Tab\n127.0.0.1:5555 device\n\n");
  auto inventory = list_devices(tools_, adb_path());
  // The order follows the names, not the order in which adb lists the devices: "Android device",
  // "Tab", "sdk gphone64 x86 64", with capitals before small letters. The loopback address stays
  // in the list as unavailable.
  EXPECT_EQ(device_inventory_text(inventory),
            R"({"devices":[{"id":"127.0.0.1:5555","name":"Android device","platform":"android","connection":"wireless-lan","available":false},)"
            R"({"id":"192.168.1.20:5555","name":"Tab","platform":"android","connection":"wireless-lan","available":true},)"
            R"({"id":"emulator-5554","name":"sdk gphone64 x86 64","platform":"android","connection":"emulator","available":true}],)"
            R"("adbPath":")" + adb_.program().native() + R"(","adbError":null})");
  EXPECT_EQ(adb_.command_lines(), (std::vector<std::string>{"devices -l"}));
  // simctl was asked first, and its absence is told nowhere.
  ASSERT_EQ(runner_.requests.size(), 2u);
  EXPECT_EQ(runner_.requests[0].program, "/usr/bin/xcrun");
  EXPECT_EQ(runner_.requests[0].arguments, (std::vector<std::string>{"simctl", "list", "devices", "available", "-j"}));
  // The adb request carries a limit of 20 seconds, so a hanging server cannot block the listing
  // for good.
  EXPECT_EQ(runner_.requests[1].time_limit, std::chrono::seconds(20));
}

TEST_F(ListDevices, AFailingAdbIsToldInAdbError) {
  std::filesystem::remove(scratch_ / "tools" / "devices.txt");  // cat fails: exit 1, "No such file" on stderr
  auto inventory = list_devices(tools_, adb_path());
  ASSERT_TRUE(inventory.adb_error.has_value());
  EXPECT_TRUE(inventory.adb_error->starts_with("device command failed: cat: ")) << *inventory.adb_error;
  EXPECT_TRUE(inventory.devices.empty());
}

TEST_F(ListDevices, SimulatorsFromSimctlComeFirstAndAdbTextsAreExact) {
  // An answer registered for a program path stands in for running that program.
  runner_.answers["/usr/bin/xcrun"] = [](const platform::ProcessRequest&) {
    return finished(0, R"({"devices":{"iOS-17":[{"name":"iPhone","udid":"U-1","state":"Booted"}]}})");
  };
  const auto fake = (scratch_ / "tools" / "adb").native();
  runner_.answers[fake] = [](const platform::ProcessRequest&) { return finished(1); };
  auto inventory = list_devices(tools_, fake);
  ASSERT_EQ(inventory.devices.size(), 1u);
  EXPECT_EQ(inventory.devices[0].platform, DevicePlatform::Ios);
  // The failed adb leaves the simulator in the list. With nothing on stderr, the message falls
  // back to the exit status.
  EXPECT_EQ(inventory.adb_error, "device command failed: exit status exit code: 1");

  // The "not found" on stderr is recognised and replaces the generic command failure with the text
  // for a missing device.
  runner_.answers[fake] = [](const platform::ProcessRequest&) { return finished(1, "", "error: not found"); };
  EXPECT_EQ(list_devices(tools_, fake).adb_error, "device is not available");
  // The explicit return type is needed because std::unexpected alone would give the lambda another
  // type than the answer expects. Errno 13 is EACCES on Linux, for a tool that could not be
  // started at all.
  runner_.answers[fake] = [](const platform::ProcessRequest&) -> std::expected<platform::ProcessOutcome, IoError> {
    return std::unexpected(IoError::from_errno(13));
  };
  EXPECT_EQ(list_devices(tools_, fake).adb_error, "device I/O failed: Permission denied (os error 13)");
}

TEST_F(ListDevices, NoAdbGivesNullPathAndNullError) {
  // Every place that could lead to an installed adb is closed, so the result does not depend on
  // the machine that runs the test.
  runner_.environment["PATH"] = "/nonexistent-larkpin";
  runner_.environment["HOME"] = std::nullopt;
  runner_.environment["USERPROFILE"] = std::nullopt;
  runner_.environment["ANDROID_HOME"] = std::nullopt;
  runner_.environment["ANDROID_SDK_ROOT"] = std::nullopt;
  auto inventory = list_devices(tools_, std::string((scratch_ / "tools").native()));  // a folder is passed over
  // Finding no adb is not an error of the listing: path and error are both null.
  EXPECT_EQ(device_inventory_text(inventory), R"({"devices":[],"adbPath":null,"adbError":null})");
}

}  // namespace
}  // namespace larkpin::device_capture
