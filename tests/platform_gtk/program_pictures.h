#pragma once
// Pictures of the real program's windows: the X window id of a page's
// window, a picture of one window kept under the build's test-output/ for
// people to look at, and colour comparisons with the design's tokens.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "program_fixture.h"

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

}  // namespace larkpin::testing
