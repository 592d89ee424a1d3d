#pragma once
// The pixels the X11 test window draws, for tests that compare grabs with
// what was drawn. Every pixel of a window differs from its neighbours.

#include <cstdint>

namespace larkpin::test_support {

struct PatternPixel {
  std::uint8_t r, g, b;
  bool operator==(const PatternPixel&) const = default;
};

// (x, y) relative to the window's top-left corner; seed tells windows apart.
inline PatternPixel test_pattern(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
  return PatternPixel{static_cast<std::uint8_t>(x * 7 + y + seed * 40), static_cast<std::uint8_t>(y * 5 + x * 3),
                      static_cast<std::uint8_t>((x ^ y) + seed * 90)};
}

}  // namespace larkpin::test_support
