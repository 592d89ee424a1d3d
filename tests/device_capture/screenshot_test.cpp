/*
 * Tests taking one screenshot from a phone or simulator, including the checks before any tool runs
 * and the reading of the rotation. Pure functions for identifiers and rotation texts are tested
 * with tables. The fixture tests follow a whole capture: identifier and host are checked, the
 * picture is fetched and decoded, and the rotation is read. Android frames keep their pixels and
 * only report the rotation, while simulator frames come back already turned. A simulator picture
 * passes through a file in a temporary folder, which must be gone afterwards on success and on
 * failure.
 */
#include "device_capture/bridge/screenshot.h"

#include <gtest/gtest.h>

#include <fstream>

#include "bridge_fixture.h"
#include "support/png_decode.h"

namespace larkpin::device_capture {
namespace {

DeviceTarget android(std::string id, DeviceConnection connection = DeviceConnection::Emulator) {
  return DeviceTarget{std::move(id), "phone", DevicePlatform::Android, connection};
}
DeviceTarget simulator(std::string udid) {
  return DeviceTarget{std::move(udid), "iPhone", DevicePlatform::Ios, DeviceConnection::Simulator};
}

TEST(DeviceIdentifier, LettersDigitsAndFourMarksUpTo128Bytes) {
  EXPECT_TRUE(is_valid_device_identifier("emulator-5554"));
  EXPECT_TRUE(is_valid_device_identifier("192.168.1.20:5555"));
  EXPECT_TRUE(is_valid_device_identifier("A1B2C3D4-E5F6-0000-1111-222233334444"));
  EXPECT_TRUE(is_valid_device_identifier("a_b.c:d-e"));
  // The limit is inclusive: 128 bytes pass and 129 do not.
  EXPECT_TRUE(is_valid_device_identifier(std::string(128, 'x')));
  EXPECT_FALSE(is_valid_device_identifier(std::string(129, 'x')));
  // Brackets are outside the permitted set, so an IPv6 serial is refused here although
  // check_wireless_host accepts its address.
  for (const char* bad : {"", "has space", "a/b", "[fe80::1]:5555", "x;rm", "-s\n", "caf\xC3\xA9"}) {
    EXPECT_FALSE(is_valid_device_identifier(bad)) << bad;
  }
}

// The first digit after the marker is taken and multiplied by 90, so "12" counts as 1 and gives
// 90. Digits above 3 give no rotation. If the first line holds no usable digit, a later valid line
// is not consulted, as the ROTATION_90 case shows.
TEST(AndroidRotation, TheFirstSurfaceOrientationLineDecides) {
  struct Case {
    const char* output;
    std::optional<std::uint16_t> rotation;
  } cases[] = {
      {"Input Reader State:\n  Viewport: ...\n    SurfaceOrientation: 1\n", 90},
      {"    SurfaceOrientation: 3\r\n", 270},
      {"    SurfaceOrientation: 0\n", 0},
      {"SurfaceOrientation=2", 180},
      {"    SurfaceOrientation: 12\n", 90},
      {"    SurfaceOrientation: ROTATION_90\n    SurfaceOrientation: 1\n", std::nullopt},
      {"    SurfaceOrientation: 4\n", std::nullopt},
      {"SurfaceOrientation: 2 SurfaceOrientation: 1", 180},
      {"nothing here\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(android_rotation_from_dumpsys(c.output), c.rotation) << c.output;
}

TEST(SimulatorRotation, AnglesRoundAndWrapIntoQuarterTurns) {
  struct Case {
    const char* text;
    std::uint16_t rotation;
  } cases[] = {{"90", 90},     {"-90", 270}, {"450", 90},     {"89.6", 90},   {"89.4", 0},  {"45", 0},
               {"180.0\n", 180}, {"270", 270}, {"+90", 90},     {"9e1", 90},    {"-450", 270}, {"", 0},
               {"abc", 0},     {"inf", 0},   {"nan", 0},      {"1e999", 0},   {"90 deg", 0}, {"0x5A", 0},
               {"3600000000090", 0}};
  for (const auto& c : cases) EXPECT_EQ(simulator_rotation_from_angle_text(c.text), c.rotation) << c.text;
}

class DeviceScreenshot : public BridgeFixture {};

TEST_F(DeviceScreenshot, AndroidFrameComesFromScreencapWithDumpsysRotation) {
  adb_.set_screen("emulator-5554", 108, 240);
  adb_.set_dumpsys("emulator-5554", "  SurfaceOrientation: 1\n");
  auto frame = capture_device_screenshot(tools_, android("emulator-5554"), adb_path());
  ASSERT_TRUE(frame.has_value()) << frame.error().message();
  EXPECT_EQ(frame->width, 108u);
  EXPECT_EQ(frame->height, 240u);
  // The rotation is only reported. Width and height stay 108 × 240, so whoever uses the frame has
  // to turn it.
  EXPECT_EQ(frame->rotation_degrees, 90);
  EXPECT_EQ(frame->pixels, test_support::fake_screen_pixels(108, 240));  // left as adb delivers it
  // The picture is taken before the rotation is read, each with its own adb call addressed by -s.
  EXPECT_EQ(adb_.command_lines(), (std::vector<std::string>{"-s emulator-5554 exec-out screencap -p",
                                                            "-s emulator-5554 shell dumpsys input"}));
}

TEST_F(DeviceScreenshot, UnreadableRotationFallsBackToTheFrameShape) {
  adb_.set_screen("wide", 240, 108);
  adb_.set_screen("tall", 108, 240);
  // No dumpsys output was set for these devices. A frame wider than tall, 240 × 108, is then taken
  // as turned by 90, and a tall one as upright.
  EXPECT_EQ(capture_device_screenshot(tools_, android("wide", DeviceConnection::Usb), adb_path())->rotation_degrees, 90);
  EXPECT_EQ(capture_device_screenshot(tools_, android("tall", DeviceConnection::Usb), adb_path())->rotation_degrees, 0);
}

TEST_F(DeviceScreenshot, FailuresGiveTheirDeviceErrors) {
  adb_.set_screen_bytes("garbage", {'n', 'o', 't', ' ', 'p', 'n', 'g'});
  // The fake adb has no screen under this serial, which must surface as an unavailable device and
  // not as a broken picture.
  auto missing = capture_device_screenshot(tools_, android("emulator-5556"), adb_path());
  EXPECT_EQ(missing.error(), DeviceError::unavailable());
  auto garbage = capture_device_screenshot(tools_, android("garbage"), adb_path());
  EXPECT_EQ(garbage.error().kind, DeviceErrorKind::InvalidScreenshot);

  // Counted before the refused targets, so that a tool run for one of them would show as a longer
  // list.
  const auto commands_before = adb_.command_lines().size();
  EXPECT_EQ(capture_device_screenshot(tools_, android("bad id"), adb_path()).error(), DeviceError::invalid_identifier());
  EXPECT_EQ(capture_device_screenshot(tools_, android(""), adb_path()).error(), DeviceError::invalid_identifier());
  // This serial passes the identifier check, since it has only digits, dots and a colon. It is the
  // host check that stops it.
  auto public_host = capture_device_screenshot(tools_, android("8.8.8.8:5555", DeviceConnection::WirelessLan), adb_path());
  EXPECT_EQ(public_host.error(), DeviceError::not_allowed("wireless device must be on a private or link-local LAN"));
  EXPECT_EQ(adb_.command_lines().size(), commands_before);  // no tool was run for these

  // No path is passed in and the places to search are emptied. The serial itself is valid, so the
  // search for adb is what fails.
  runner_.environment["PATH"] = "/nonexistent-larkpin";
  for (const char* name : {"HOME", "USERPROFILE", "ANDROID_HOME", "ANDROID_SDK_ROOT"}) runner_.environment[name] = std::nullopt;
  EXPECT_EQ(capture_device_screenshot(tools_, android("emulator-5554"), std::nullopt).error(), DeviceError::adb_not_found());
}

TEST_F(DeviceScreenshot, SimulatorWithoutXcrunFailsAsAMissingToolAndLeavesNoFile) {
  auto frame = capture_device_screenshot(tools_, simulator("A1B2-C3"), std::nullopt);
  ASSERT_FALSE(frame.has_value());
  // Errno 2 from starting xcrun is passed on as an I/O failure, not turned into a statement about
  // the device.
  EXPECT_EQ(frame.error().message(), "device I/O failed: No such file or directory (os error 2)");
  // One request means that the rotation is not asked for once the picture has failed.
  ASSERT_EQ(runner_.requests.size(), 1u);
  const auto& args = runner_.requests[0].arguments;
  ASSERT_EQ(args.size(), 6u);
  EXPECT_EQ(args[0], "simctl");
  EXPECT_EQ(args[2], "A1B2-C3");
  EXPECT_EQ(args[4], "--type=png");
  const std::filesystem::path shot(args[5]);
  EXPECT_TRUE(shot.filename().native().starts_with("larkpin-simctl-" + std::to_string(::getpid()) + "-"));
  ASSERT_EQ(runner_.folders.size(), 1u);
  EXPECT_EQ(shot.parent_path(), runner_.folders[0]);
  EXPECT_FALSE(std::filesystem::exists(runner_.folders[0]));
}

TEST_F(DeviceScreenshot, SimulatorFrameIsTurnedByTheWindowAngleAndTheFileRemoved) {
  // Collects the path of each shot, because the files are gone by the time the captures return.
  std::vector<std::filesystem::path> shots;
  // Plays the part of simctl: the output path is the last argument, and the answer has to leave a
  // PNG there before it reports success.
  runner_.answers["/usr/bin/xcrun"] = [&shots](const platform::ProcessRequest& request) {
    // Like simctl: the exclusively created file is there and gets overwritten.
    const std::filesystem::path path(request.arguments.back());
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
    shots.push_back(path);
    auto png = test_support::encode_png_with_libpng_defaults(test_support::fake_screen_pixels(3, 2), 3, 2);
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(png.data()),
                                                                  static_cast<std::streamsize>(png.size()));
    return finished(0);
  };
  runner_.environment["HOME"] = "/Users/tester";
  // The preferences file is looked up below this home folder, which makes the path expected from
  // PlistBuddy predictable.
  std::string angle = "-90\n";
  // The angle is captured by reference, so changing the variable between two captures changes the
  // next answer.
  runner_.answers["/usr/libexec/PlistBuddy"] = [&angle](const platform::ProcessRequest& request) {
    EXPECT_EQ(request.arguments,
              (std::vector<std::string>{"-c", "Print :DevicePreferences:SIM-1:SimulatorWindowRotationAngle",
                                        "/Users/tester/Library/Preferences/com.apple.iphonesimulator.plist"}));
    return finished(0, angle);
  };
  auto frame = capture_device_screenshot(tools_, simulator("SIM-1"), std::nullopt);
  ASSERT_TRUE(frame.has_value()) << frame.error().message();
  // -90 wraps to 270, and the 3 × 2 picture comes back as 2 × 3 because the pixels have been
  // turned.
  EXPECT_EQ(frame->rotation_degrees, 270);
  EXPECT_EQ(frame->width, 2u);
  EXPECT_EQ(frame->height, 3u);

  // An unreadable angle does not fail the capture. The frame is delivered upright with its
  // original width of 3.
  angle = "oops";
  auto upright = capture_device_screenshot(tools_, simulator("SIM-1"), std::nullopt);
  ASSERT_TRUE(upright.has_value());
  EXPECT_EQ(upright->rotation_degrees, 0);
  EXPECT_EQ(upright->width, 3u);

  ASSERT_EQ(shots.size(), 2u);
  // Consecutive counter values n and n + 1.
  auto counter = [](const std::filesystem::path& p) {
    // The number after the last dash of the file name is the counter. The process id stands before
    // it, so cutting at the first dash would not do.
    auto name = p.stem().native();
    return std::stoull(name.substr(name.rfind('-') + 1));
  };
  EXPECT_EQ(counter(shots[1]), counter(shots[0]) + 1);
  for (const auto& shot : shots) EXPECT_FALSE(std::filesystem::exists(shot.parent_path()));
}

TEST_F(DeviceScreenshot, FailingSimctlRemovesTheFileAndReportsTheDevice) {
  // A non-zero exit with this stderr text is read as a device that is not there. The temporary
  // folder has to go on this path as well.
  runner_.answers["/usr/bin/xcrun"] = [](const platform::ProcessRequest&) {
    return finished(1, "", "Invalid device: SIM-2");
  };
  auto frame = capture_device_screenshot(tools_, simulator("SIM-2"), std::nullopt);
  EXPECT_EQ(frame.error(), DeviceError::unavailable());
  ASSERT_EQ(runner_.folders.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(runner_.folders[0]));
}

}  // namespace
}  // namespace larkpin::device_capture
