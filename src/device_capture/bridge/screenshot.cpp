/*
 * Takes one screenshot through adb or xcrun and hands it back as decoded RGBA pixels with an
 * angle. The identifier is checked first, then the platform picks the path. On Android the PNG
 * arrives on the tool's standard output and its pixels stay unturned; for a simulator it passes
 * through a temporary file and the pixels are turned. In both paths a failure to get or decode the
 * picture is returned as an error, while a failure to read the rotation only falls back to a
 * default.
 */
#include "device_capture/bridge/screenshot.h"

#include <unistd.h>

#include <atomic>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "base/utf8_lossy.h"
#include "device_capture/bridge/adb_locator.h"
#include "device_capture/bridge/device_png.h"
#include "device_capture/bridge/text_fields.h"
#include "device_capture/bridge/wireless_host.h"
#include "platform/file_io/whole_file.h"

namespace larkpin::device_capture {

namespace {

// Shared by the whole process and atomic, so captures that run at the same time draw different
// numbers for their file names.
std::atomic<std::uint64_t> simulator_file_counter{0};

std::string text_of(const std::vector<std::uint8_t>& bytes) {
  return utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The text after the first marker, up to the next one or the line's end.
std::optional<std::string_view> marker_value(std::string_view line, std::string_view marker) {
  const auto at = line.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  auto value = line.substr(at + marker.size());
  // Without a second marker find gives npos and the rest of the line is taken. With one,
  // "SurfaceOrientation: 1 SurfaceOrientation: 3" gives " 1 ".
  return value.substr(0, value.find(marker));
}

// Asks the device's input service first. When that command fails or tells no orientation, the
// shape of the frame decides: 2400x1080 gives 90, 1080x2400 and a square give 0. The angles 180
// and 270 can therefore come only from dumpsys.
std::uint16_t read_android_rotation(DeviceTools& tools, const std::filesystem::path& adb, const std::string& serial,
                                    const DeviceFrame& frame) {
  auto run = run_device_tool(tools.runner, adb, {"-s", serial, "shell", "dumpsys", "input"});
  if (run && run->succeeded()) {
    if (auto rotation = android_rotation_from_dumpsys(text_of(run->standard_output))) return *rotation;
  }
  return frame.width > frame.height ? 90 : 0;
}

// A missing HOME, a failed PlistBuddy run and an unreadable angle all give 0, so a simulator
// without a stored angle still yields its screenshot.
std::uint16_t read_simulator_rotation(DeviceTools& tools, const std::string& udid) {
  auto home = tools.runner.environment_variable("HOME");
  if (!home) return 0;
  const std::filesystem::path plist =
      std::filesystem::path(*home) / "Library/Preferences/com.apple.iphonesimulator.plist";
  auto run = run_device_tool(tools.runner, std::string(kPlistBuddyPath),
                             {"-c", "Print :DevicePreferences:" + udid + ":SimulatorWindowRotationAngle", plist.native()});
  if (!run || !run->succeeded()) return 0;
  return simulator_rotation_from_angle_text(text_of(run->standard_output));
}

DeviceResult<DeviceFrame> capture_android(DeviceTools& tools, const DeviceTarget& target,
                                          const std::optional<std::string>& custom_adb_path) {
  // The address is checked before adb is even looked for, so a refused host starts no process.
  if (target.connection == DeviceConnection::WirelessLan) {
    if (auto allowed = check_wireless_host(target.id); !allowed) return std::unexpected(allowed.error());
  }
  auto& runner = tools.runner;
  auto adb = find_adb(
      custom_adb_path, [&runner](std::string_view name) { return runner.environment_variable(name); },
      [&runner](const std::filesystem::path& path) { return runner.is_executable_file(path); });
  if (!adb) return std::unexpected(DeviceError::adb_not_found());
  // exec-out passes the raw bytes of the PNG; a terminal-style shell could rewrite line ends and
  // corrupt them.
  auto run = run_device_tool(runner, *adb, {"-s", target.id, "exec-out", "screencap", "-p"});
  if (!run) return std::unexpected(device_io_error(run.error()));
  // No result from the tool is an I/O error; a result that did not succeed becomes a command error
  // built from that result.
  if (!run->succeeded()) return std::unexpected(device_command_error(*run));
  auto frame = normalize_png_to_rgba(run->standard_output);
  if (!frame) return frame;
  // Read after decoding, because the fallback needs the frame's width and height.
  frame->rotation_degrees = read_android_rotation(tools, *adb, target.id, *frame);
  return frame;
}

// The screenshot file lives in a folder of its own that only this user can
// enter, and is created exclusively before simctl writes it: no other local
// user can have planted a link or a file under the predictable name.
class SimulatorShotFile {
 public:
  explicit SimulatorShotFile(DeviceTools& tools) : tools_(tools) {}
  // The file goes before the folder that holds it. An empty path means create did not get that
  // far, and a failed removal is ignored because a destructor has nobody to tell.
  ~SimulatorShotFile() {
    if (!path_.empty()) (void)tools_.files.remove_file(path_);
    if (!folder_.empty()) (void)tools_.runner.remove_folder(folder_);
  }
  // A copy would remove the same file and folder a second time.
  SimulatorShotFile(const SimulatorShotFile&) = delete;
  SimulatorShotFile& operator=(const SimulatorShotFile&) = delete;

  DeviceResult<std::filesystem::path> create(std::uint64_t counter) {
    auto folder = tools_.runner.create_private_temporary_folder("larkpin-simctl-");
    if (!folder) return std::unexpected(device_io_error(folder.error()));
    // Recorded before the file is opened, so the folder is removed even when opening fails.
    folder_ = *folder;
    auto path = folder_ / simulator_screenshot_file_name(counter);
    auto file = tools_.files.open_for_writing(path, platform::WriteMode::CreateNew);
    if (!file) return std::unexpected(device_io_error(file.error()));
    // Set only once the file exists, so the destructor does not try to remove one that was not
    // created here.
    path_ = path;
    return path;
  }

 private:
  DeviceTools& tools_;
  std::filesystem::path folder_;
  std::filesystem::path path_;
};

DeviceResult<DeviceFrame> capture_simulator(DeviceTools& tools, const DeviceTarget& target) {
  // Lives to the end of the function, so every return below removes the file and folder, after the
  // bytes have been read.
  SimulatorShotFile shot(tools);
  auto path = shot.create(simulator_file_counter.fetch_add(1));
  if (!path) return std::unexpected(path.error());
  auto run = run_device_tool(tools.runner, std::string(kXcrunPath),
                             {"simctl", "io", target.id, "screenshot", "--type=png", path->native()});
  if (!run) return std::unexpected(device_io_error(run.error()));
  if (!run->succeeded()) return std::unexpected(device_command_error(*run));
  // Links are refused here too, and kDeviceToolOutputLimit is passed as the size limit.
  auto bytes = platform::read_whole_file(tools.files, *path, platform::LinkPolicy::Refuse, kDeviceToolOutputLimit);
  if (!bytes) return std::unexpected(device_io_error(bytes.error()));
  auto frame = normalize_png_to_rgba(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  if (!frame) return frame;
  const std::uint16_t rotation = read_simulator_rotation(tools, target.id);
  DeviceFrame turned = rotate_rgba_frame(std::move(*frame), rotation);
  // Set on the turned frame: it tells the angle already applied to these pixels, whereas on
  // Android it tells an angle not applied.
  turned.rotation_degrees = rotation;
  return turned;
}

}  // namespace

bool is_valid_device_identifier(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  for (char c : id) {
    // Plain range tests do not depend on the locale, and each byte of a non-ASCII character fails
    // them.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == ':' || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::optional<std::uint16_t> android_rotation_from_dumpsys(std::string_view output) {
  for (auto line : split_lines(output)) {
    auto value = marker_value(line, "SurfaceOrientation:");
    if (!value) value = marker_value(line, "SurfaceOrientation=");
    if (!value) continue;
    const auto trimmed = trim_unicode_space(*value);
    // Only the first character counts: "1" gives 90 and "3" gives 270.
    if (!trimmed.empty() && trimmed[0] >= '0' && trimmed[0] <= '3')
      return static_cast<std::uint16_t>((trimmed[0] - '0') * 90);
    return std::nullopt;
  }
  return std::nullopt;
}

// Checks the form by hand, then converts, rounds and folds the number into one turn. For example
// "-90.0" becomes -90 and then 270, and "450" becomes 90.
std::uint16_t simulator_rotation_from_angle_text(std::string_view angle_text) {
  const auto text = trim_unicode_space(angle_text);
  // Optional sign, digits with an optional fraction, optional exponent; no
  // "inf", "nan" or hexadecimal forms.
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  std::size_t digits = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at, ++digits;
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at, ++digits;
  }
  // Digits on both sides of the point are counted together, so "90." and ".5" pass while "." and
  // "-" do not.
  if (digits == 0) return 0;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    std::size_t exponent_digits = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at, ++exponent_digits;
    if (exponent_digits == 0) return 0;
  }
  // Text left over after the number, as in "90 deg", rejects the whole.
  if (at != text.size()) return 0;
  // std::from_chars accepts a leading minus but not a plus.
  const std::string number(text.starts_with('+') ? text.substr(1) : text);
  double angle = 0;
  const auto parsed = std::from_chars(number.data(), number.data() + number.size(), angle);
  // An exponent too large for a double reads as out of range: infinite.
  if (parsed.ec != std::errc() || !std::isfinite(angle)) return 0;
  const double rounded = std::round(angle);
  // Converting a double outside the integer's range is undefined, so it is clamped first. Neither
  // limit lands on a quarter turn: they leave 127 and -128 after the division by 360, and so give
  // 0.
  const std::int64_t whole = rounded >= static_cast<double>(INT32_MAX)   ? INT32_MAX
                             : rounded <= static_cast<double>(INT32_MIN) ? INT32_MIN
                                                                         : static_cast<std::int64_t>(rounded);
  std::int64_t degrees = whole % 360;
  // The remainder keeps the sign of the dividend: -90 stays -90 until 360 is added.
  if (degrees < 0) degrees += 360;
  return (degrees == 90 || degrees == 180 || degrees == 270) ? static_cast<std::uint16_t>(degrees) : 0;
}

std::string simulator_screenshot_file_name(std::uint64_t counter) {
  return "larkpin-simctl-" + std::to_string(::getpid()) + "-" + std::to_string(counter) + ".png";
}

DeviceResult<DeviceFrame> capture_device_screenshot(DeviceTools& tools, const DeviceTarget& target,
                                                    const std::optional<std::string>& custom_adb_path) {
  // Comes before everything else because the identifier becomes an argument of adb or simctl and
  // part of PlistBuddy's key path.
  if (!is_valid_device_identifier(target.id)) return std::unexpected(DeviceError::invalid_identifier());
  if (target.platform == DevicePlatform::Android) return capture_android(tools, target, custom_adb_path);
  return capture_simulator(tools, target);
}

}  // namespace larkpin::device_capture
