/*
 * Builds a shell script that stands in for adb and steers it through files in its folder. The
 * setters write the files from which the script answers, hold and flood are marker files it looks
 * for on each run, and command_lines() reads back its log. Since the script looks afresh each
 * time, a test can change the answers between two commands.
 */
#include "support/fake_adb.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "support/png_decode.h"

namespace larkpin::test_support {

namespace {
void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}
}  // namespace

FakeAdb::FakeAdb(const std::filesystem::path& folder) : folder_(folder), program_(folder / "adb") {
  std::filesystem::create_directories(folder_);
  // The path goes into the script between single quotes, so it must not contain one itself.
  const std::string dir = folder_.native();
  std::string script = "#!/bin/sh\n";
  script += "dir='" + dir + "'\n";
  // The order matters: the command is logged before the hold, so a test can see a command that is
  // still waiting, and the flood comes before the ordinary answers and so replaces them all.
  script += R"script(printf '%s\n' "$*" >> "$dir/command-lines.txt"
while [ -f "$dir/hold" ]; do sleep 0.02; done
if [ -f "$dir/flood" ]; then exec head -c "$(cat "$dir/flood")" /dev/zero; fi
if [ "$*" = "devices -l" ]; then cat "$dir/devices.txt"; exit $?; fi
if [ "$1" = "-s" ] && [ "$3 $4 $5" = "exec-out screencap -p" ] && [ $# -eq 5 ]; then
  if [ -f "$dir/screen-$2.png" ]; then cat "$dir/screen-$2.png"; exit 0; fi
  echo "error: device '$2' not found" >&2; exit 1
fi
if [ "$1" = "-s" ] && [ "$3 $4 $5" = "shell dumpsys input" ] && [ $# -eq 5 ]; then
  if [ -f "$dir/dumpsys-$2.txt" ]; then cat "$dir/dumpsys-$2.txt"; exit 0; fi
  exit 1
fi
echo "adb: unknown command" >&2
exit 1
)script";
  write_file(program_, script);
  ::chmod(program_.c_str(), 0755);
  // Until a test sets something else, the list has its heading and no devices.
  write_file(folder_ / "devices.txt", "List of devices attached\n\n");
}

void FakeAdb::set_devices_output(const std::string& text) { write_file(folder_ / "devices.txt", text); }

std::vector<std::uint8_t> fake_screen_pixels(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // For example, pixel (300, 5) gets red 300 & 255 = 44, green 5 and blue (1 ^ 0) * 16 = 16.
      auto* p = rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
      p[0] = static_cast<std::uint8_t>(x & 255);
      p[1] = static_cast<std::uint8_t>(y & 255);
      p[2] = static_cast<std::uint8_t>(((x >> 8) ^ (y >> 8)) * 16);
      p[3] = 255;
    }
  }
  return rgba;
}

void FakeAdb::set_screen(const std::string& serial, std::uint32_t width, std::uint32_t height) {
  set_screen_bytes(serial, encode_png_with_libpng_defaults(fake_screen_pixels(width, height), width, height));
}

void FakeAdb::set_screen_bytes(const std::string& serial, const std::vector<std::uint8_t>& png) {
  write_file(folder_ / ("screen-" + serial + ".png"), std::string(png.begin(), png.end()));
}

void FakeAdb::set_dumpsys(const std::string& serial, const std::string& text) {
  write_file(folder_ / ("dumpsys-" + serial + ".txt"), text);
}

// Before the first command there is no log, and the list is empty.
std::vector<std::string> FakeAdb::command_lines() const {
  std::vector<std::string> lines;
  std::ifstream in(folder_ / "command-lines.txt");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The script tests only that the file exists, so it can be empty.
void FakeAdb::hold() { write_file(folder_ / "hold", ""); }

void FakeAdb::release() {
  std::error_code ec;
  // With the error code, releasing an adb that is not held does not throw.
  std::filesystem::remove(folder_ / "hold", ec);
}

void FakeAdb::flood(std::uint64_t bytes) { write_file(folder_ / "flood", std::to_string(bytes)); }

}  // namespace larkpin::test_support
