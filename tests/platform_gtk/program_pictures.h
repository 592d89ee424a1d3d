#pragma once
// Pictures of the real program's windows: the X window id of a page's
// window, a picture of one window kept under the build's test-output/ for
// people to look at, its pixels, and colour comparisons with the design's
// tokens.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <span>
#include <string>

#include "program_fixture.h"
#include "support/png_decode.h"

namespace larkpin::testing {

inline std::string xid_of(ProgramFixture& f, const std::string& label) {
  f.send("xid " + label);
  auto line = f.wait_line("xid " + label + " ");
  EXPECT_TRUE(line.has_value());
  return line ? line->substr(std::string("xid " + label + " ").size()) : "0";
}

// Whether two "RRGGBB" colours differ by at most a rounding step per channel.
inline bool near_colour(const std::string& got, const std::string& want) {
  if (got.size() != 6 || want.size() != 6) return false;
  for (int channel = 0; channel < 3; ++channel) {
    int a = std::stoi(got.substr(channel * 2, 2), nullptr, 16), b = std::stoi(want.substr(channel * 2, 2), nullptr, 16);
    if (std::abs(a - b) > 2) return false;
  }
  return true;
}

// Takes a picture of one window and keeps it under the build's test-output/.
inline std::filesystem::path keep_picture(ProgramFixture& f, const std::string& xid, const std::string& name) {
  auto shot = f.dir / (name + ".png");
  EXPECT_EQ(f.tool({"/usr/bin/import", "-window", xid, shot.string()}).first, 0);
  std::filesystem::create_directories(LARKPIN_TEST_OUTPUT_DIR);
  std::filesystem::copy_file(shot, std::filesystem::path(LARKPIN_TEST_OUTPUT_DIR) / (name + ".png"),
                             std::filesystem::copy_options::overwrite_existing);
  return shot;
}

// A screenshot's pixels, read once.
class Picture {
 public:
  // The picture is read as 8-bit RGBA, whatever form the screenshot took.
  Picture(ProgramFixture& f, const std::filesystem::path& shot) {
    auto png = std::filesystem::path(shot).replace_extension(".rgba.png");
    EXPECT_EQ(f.tool({"/usr/bin/convert", shot.string(), "-depth", "8", "PNG32:" + png.string()}).first, 0);
    auto bytes = read_whole(png);
    std::string why;
    auto decoded = test_support::decode_png(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), &why);
    EXPECT_TRUE(decoded.has_value()) << png << ": " << why;
    if (decoded) png_ = std::move(*decoded);
  }
  std::uint32_t width() const { return png_.width; }
  std::uint32_t height() const { return png_.height; }
  std::string colour_at(int x, int y) const {
    if (x < 0 || y < 0 || x >= static_cast<int>(png_.width) || y >= static_cast<int>(png_.height)) return "outside";
    const auto* p = &png_.rgba[(static_cast<std::size_t>(y) * png_.width + static_cast<std::size_t>(x)) * 4];
    char hex[7];
    std::snprintf(hex, sizeof hex, "%02X%02X%02X", p[0], p[1], p[2]);
    return hex;
  }
  std::size_t colours_in(int left, int top, int width, int height) const {
    std::set<std::string> seen;
    for (int y = top; y < top + height; ++y)
      for (int x = left; x < left + width; ++x) seen.insert(colour_at(x, y));
    return seen.size();
  }

 private:
  test_support::DecodedPng png_;
};

}  // namespace larkpin::testing
