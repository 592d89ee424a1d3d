/*
 * Checks how a device screenshot is sized, scaled into a canvas and turned. The inputs carry their
 * own coordinates as colour, so an expected colour is really an expected source position. Frames
 * go in through traced_frame, the function under test returns a new buffer, and pixel reads single
 * positions back out of it. Black bars are told from copied pixels by blue and alpha values that
 * the traced input does not share with them.
 */
#include "device_capture/bridge/device_frame.h"

#include <gtest/gtest.h>

namespace larkpin::device_capture {
namespace {

// Pixel (x, y) holds (x, y, 7, 200) so every copy can be traced to its source.
DeviceFrame traced_frame(std::uint32_t w, std::uint32_t h) {
  DeviceFrame frame{std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4), w, h, 0};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      auto* p = frame.pixels.data() + (static_cast<std::size_t>(y) * w + x) * 4;
      // Coordinates wrap at 256, so column 2395 is stored as 91 and row 1075 as 51. Expected
      // values for large frames need the same & 255.
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = 7;
      // Together with the 7 in blue, alpha 200 keeps a copied pixel from ever equalling kBlack,
      // even at (0, 0).
      p[3] = 200;
    }
  return frame;
}

std::array<std::uint8_t, 4> pixel(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t x,
                                  std::uint32_t y) {
  // The buffer knows nothing of its row length, so the caller passes the width of the canvas or
  // turned frame, not that of the source.
  const auto* p = rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

constexpr std::array<std::uint8_t, 4> kBlack{0, 0, 0, 255};

TEST(DeviceCanvasSize, FitsInto1920x1080WithoutEnlarging) {
  struct Case {
    // 1080 × 2400 is limited by height: 1080 / 2400 = 0.45 gives 486 × 1080. 1179 × 2556 gives a
    // width of 498.17, which goes up to 499. 800 × 600 already fits and stays.
    std::uint32_t w, h, cw, ch;
  } cases[] = {{1080, 2400, 486, 1080}, {2400, 1080, 1920, 864}, {1179, 2556, 499, 1080}, {800, 600, 800, 600},
               {1920, 1080, 1920, 1080}, {3840, 2160, 1920, 1080}};
  for (const auto& c : cases) {
    // The pixels stay empty because the canvas size follows from width and height alone.
    DeviceFrame frame{{}, c.w, c.h, 0};
    auto size = device_canvas_size(frame);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(*size, (CanvasDimensions{c.cw, c.ch})) << c.w << "x" << c.h;
  }
}

TEST(DeviceCanvasSize, AZeroSideIsAnInvalidScreenshot) {
  for (auto [w, h] : {std::pair{0u, 10u}, std::pair{10u, 0u}}) {
    DeviceFrame frame{{}, w, h, 0};
    EXPECT_EQ(device_canvas_size(frame).error().message(), "invalid screenshot: invalid dimensions");
    EXPECT_EQ(fit_device_frame(frame, 10, 10).error().message(), "invalid screenshot: invalid dimensions");
  }
  // A canvas side of zero is refused as well, even when the frame itself is valid.
  EXPECT_FALSE(fit_device_frame(traced_frame(2, 2), 0, 10).has_value());
}

TEST(FitDeviceFrame, LandscapeFrameInPortraitCanvasIsLetterboxed) {
  auto fitted = fit_device_frame(traced_frame(2400, 1080), 486, 1080);
  ASSERT_TRUE(fitted.has_value());
  // The smaller of 486 / 2400 = 0.2025 and 1080 / 1080 = 1 wins, so the whole frame stays visible.
  EXPECT_DOUBLE_EQ(fitted->scale, 0.2025);
  EXPECT_NEAR(fitted->offset_x, 0, 1e-9);
  // The scaled height is 1080 × 0.2025 = 218.7, and half of the remaining 861.3 rows is 430.65.
  // The offset is reported unrounded although drawing starts on a whole row.
  EXPECT_NEAR(fitted->offset_y, 430.65, 1e-9);
  ASSERT_EQ(fitted->pixels.size(), 486u * 1080 * 4);
  // Drawn 486 × 219 from row 431.
  EXPECT_EQ(pixel(fitted->pixels, 486, 0, 430), kBlack);
  EXPECT_NE(pixel(fitted->pixels, 486, 0, 431), kBlack);
  EXPECT_NE(pixel(fitted->pixels, 486, 485, 649), kBlack);
  EXPECT_EQ(pixel(fitted->pixels, 486, 0, 650), kBlack);
  // Row 431 + 218 samples source row 218 × 1080 / 219 = 1075; column 485 samples 485 × 2400 / 486 = 2395.
  EXPECT_EQ(pixel(fitted->pixels, 486, 485, 649), (std::array<std::uint8_t, 4>{2395 & 255, 1075 & 255, 7, 200}));
}

TEST(FitDeviceFrame, TallFrameLeavesTheLastColumnBlack) {
  auto fitted = fit_device_frame(traced_frame(1179, 2556), 499, 1080);
  ASSERT_TRUE(fitted.has_value());
  // Height limits the scale to 1080 / 2556, which makes the picture 498.17 wide in 499 columns.
  // Half the rest is 0.415, so drawing covers columns 0 to 497 and leaves 498 black.
  EXPECT_NEAR(fitted->offset_x, 0.415, 1e-3);
  EXPECT_NE(pixel(fitted->pixels, 499, 497, 1079), kBlack);
  EXPECT_EQ(pixel(fitted->pixels, 499, 498, 0), kBlack);
  EXPECT_EQ(pixel(fitted->pixels, 499, 498, 1079), kBlack);
}

TEST(FitDeviceFrame, SameSizeCopiesEveryPixelAlphaIncluded) {
  auto frame = traced_frame(48, 108);
  auto fitted = fit_device_frame(frame, 48, 108);
  ASSERT_TRUE(fitted.has_value());
  EXPECT_EQ(fitted->scale, 1.0);
  EXPECT_EQ(fitted->offset_x, 0.0);
  EXPECT_EQ(fitted->offset_y, 0.0);
  EXPECT_EQ(fitted->pixels, frame.pixels);  // alpha 200 kept, not made opaque
}

TEST(FitDeviceFrame, SmallFrameIsEnlarged) {
  auto fitted = fit_device_frame(traced_frame(4, 3), 8, 6);
  ASSERT_TRUE(fitted.has_value());
  EXPECT_EQ(fitted->scale, 2.0);
  // Sampling rounds down: column 7 × 4 / 8 = 3 and row 5 × 3 / 6 = 2. No blending takes place, so
  // the source bytes arrive unchanged.
  EXPECT_EQ(pixel(fitted->pixels, 8, 7, 5), (std::array<std::uint8_t, 4>{3, 2, 7, 200}));
  EXPECT_EQ(pixel(fitted->pixels, 8, 2, 2), (std::array<std::uint8_t, 4>{1, 1, 7, 200}));
}

TEST(RotateRgbaFrame, QuarterAndHalfTurnsMoveEveryPixel) {
  const auto frame = traced_frame(3, 2);
  auto ccw = rotate_rgba_frame(frame, 90);
  ASSERT_EQ(ccw.width, 2u);
  ASSERT_EQ(ccw.height, 3u);
  // (x, y) -> (y, W - 1 - x): the top row becomes the left column read bottom up.
  EXPECT_EQ(pixel(ccw.pixels, 2, 0, 2), (std::array<std::uint8_t, 4>{0, 0, 7, 200}));
  EXPECT_EQ(pixel(ccw.pixels, 2, 0, 0), (std::array<std::uint8_t, 4>{2, 0, 7, 200}));
  EXPECT_EQ(pixel(ccw.pixels, 2, 1, 0), (std::array<std::uint8_t, 4>{2, 1, 7, 200}));

  auto cw = rotate_rgba_frame(frame, 270);
  ASSERT_EQ(cw.width, 2u);
  // (x, y) -> (H - 1 - y, x): the top row becomes the right column read top down.
  EXPECT_EQ(pixel(cw.pixels, 2, 1, 0), (std::array<std::uint8_t, 4>{0, 0, 7, 200}));
  EXPECT_EQ(pixel(cw.pixels, 2, 1, 2), (std::array<std::uint8_t, 4>{2, 0, 7, 200}));

  auto half = rotate_rgba_frame(frame, 180);
  ASSERT_EQ(half.width, 3u);
  // A half turn maps (x, y) to (W - 1 - x, H - 1 - y), so the last pixel (2, 1) comes first.
  EXPECT_EQ(pixel(half.pixels, 3, 0, 0), (std::array<std::uint8_t, 4>{2, 1, 7, 200}));

  EXPECT_EQ(rotate_rgba_frame(frame, 0).pixels, frame.pixels);
  // A frame with an empty side comes back unturned: swapping the sides would have made the height
  // 0 instead of 5.
  DeviceFrame empty{{}, 0, 5, 0};
  EXPECT_EQ(rotate_rgba_frame(empty, 90).height, 5u);
}

}  // namespace
}  // namespace larkpin::device_capture
