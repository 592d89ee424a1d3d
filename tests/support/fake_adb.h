#pragma once
// A fake adb: a small shell script in a fresh folder that answers the command
// lines the device bridge sends with recorded outputs and real PNG files, and
// logs every command line it receives, one per line.
//
//   devices -l                            -> devices.txt
//   -s SERIAL exec-out screencap -p       -> screen-SERIAL.png, or "not found"
//   -s SERIAL shell dumpsys input         -> dumpsys-SERIAL.txt, or exit 1
//   anything else                         -> "adb: unknown command", exit 1
//
// A held adb logs its command line and then waits until it is released (a
// device or server that does not answer); a flooding adb answers any command
// with that many zero bytes on standard output.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace larkpin::test_support {

class FakeAdb {
 public:
  explicit FakeAdb(const std::filesystem::path& folder);
  const std::filesystem::path& program() const { return program_; }
  void set_devices_output(const std::string& text);
  // A solid image of width × height whose pixel (x, y) encodes x and y.
  void set_screen(const std::string& serial, std::uint32_t width, std::uint32_t height);
  void set_screen_bytes(const std::string& serial, const std::vector<std::uint8_t>& png);
  void set_dumpsys(const std::string& serial, const std::string& text);
  std::vector<std::string> command_lines() const;
  void hold();
  void release();
  void flood(std::uint64_t bytes);

 private:
  std::filesystem::path folder_;
  std::filesystem::path program_;
};

// The RGBA pattern set_screen writes: r = x & 255, g = y & 255, b = ((x >> 8) ^ (y >> 8)) * 16, a = 255.
std::vector<std::uint8_t> fake_screen_pixels(std::uint32_t width, std::uint32_t height);

}  // namespace larkpin::test_support
