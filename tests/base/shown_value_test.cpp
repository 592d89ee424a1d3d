// A rejected value is quoted whole up to its bound, cut there otherwise, and
// the cut never splits a UTF-8 sequence nor lets invalid bytes through whole.

#include <gtest/gtest.h>

#include "base/shown_value.h"

namespace larkpin {
namespace {

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t k = 0; k < times; ++k) out += piece;
  return out;
}

TEST(ShownValue, QuotesShortValuesWholeAndCutsLongOnesAtACharacter) {
  struct Case {
    std::string name;
    std::string text;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"empty", "", ""},
      {"short", "three", "three"},
      {"exactly the bound", repeat("a", 64), repeat("a", 64)},
      {"one past the bound", repeat("a", 65), repeat("a", 64) + "…"},
      {"Korean at the bound", repeat("녹", 64), repeat("녹", 64)},
      {"Korean past the bound", repeat("녹", 100), repeat("녹", 64) + "…"},
      {"four-byte characters", repeat("😀", 70), repeat("😀", 64) + "…"},
      {"a cut right after a multi-byte character", repeat("a", 63) + "é" + "z", repeat("a", 63) + "é" + "…"},
      {"stray continuation bytes", repeat("\x80", 1000), repeat("\x80\x80\x80\x80", 64) + "…"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown_value(c.text), c.shown) << c.name;
}

TEST(ShownValue, SixteenMegabytesInGiveABoundedTextOut) {
  std::string huge(16u << 20, 'x');
  EXPECT_EQ(shown_value(huge), repeat("x", 64) + "…");
}

}  // namespace
}  // namespace larkpin
