// Painting sensitive elements over.

#include "capture_backend/masking.h"

#include <gtest/gtest.h>

#include <cmath>

namespace larkpin::capture_backend {
namespace {

// Each test paints a white frame through mask_sensitive_elements or fill_canvas_rect, then reads
// the pixels back. white_frame sets every byte to 255, so a painted pixel stands out by its first
// three bytes and masked_count gives the exact painted area. Its geometry maps one screen pixel to
// one canvas pixel unless a test passes a scale or an offset, and the offsets are in canvas
// pixels. The painting changes the frame in place, so a test that compares before and after must
// copy the pixels first.
CapturedFrame white_frame(std::uint32_t w, std::uint32_t h, double scale = 1.0, double ox = 0, double oy = 0) {
  CapturedFrame f;
  f.canvas_width = w;
  f.canvas_height = h;
  f.pixels.assign(std::size_t{w} * h * 4, 255);
  f.geometry.scale = scale;
  f.geometry.offset_x = ox;
  f.geometry.offset_y = oy;
  f.geometry.point_to_pixel_scale = 1.0;
  f.geometry.canvas_width = w;
  f.geometry.canvas_height = h;
  return f;
}

// Compares with the literal bytes, not with kMaskColour, so a changed constant fails here too. x
// and y must lie inside the canvas, since the index is not checked.
bool masked(const CapturedFrame& f, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = f.pixels.data() + (std::size_t{y} * f.canvas_width + x) * 4;
  return p[0] == 0x10 && p[1] == 0x11 && p[2] == 0x14 && p[3] == 0xFF;
}

int masked_count(const CapturedFrame& f) {
  int n = 0;
  for (std::uint32_t y = 0; y < f.canvas_height; ++y)
    for (std::uint32_t x = 0; x < f.canvas_width; ++x) n += masked(f, x, y);
  return n;
}

// The last two arguments are sides, not far edges, and all four are in screen coordinates, which
// the frame's geometry still has to map.
UiElement sensitive_at(double x, double y, double w, double h) {
  UiElement e;
  e.bounds = FloatRect{x, y, w, h};
  e.sensitive = true;
  return e;
}

TEST(Masking, TheColourIs10_11_14_FF) {
  EXPECT_EQ(kMaskColour, (std::array<std::uint8_t, 4>{0x10, 0x11, 0x14, 0xFF}));
  auto f = white_frame(4, 4);
  // Far edges are exclusive: 1 + 2 = 3, so columns and rows 1 and 2 are painted and pixel (3, 3)
  // stays white.
  const UiElement e = sensitive_at(1, 1, 2, 2);
  EXPECT_EQ(mask_sensitive_elements(f, std::span(&e, 1)), 1u);
  EXPECT_TRUE(masked(f, 1, 1));
  EXPECT_TRUE(masked(f, 2, 2));
  EXPECT_FALSE(masked(f, 3, 3));
  EXPECT_EQ(masked_count(f), 4);
}

TEST(Masking, PartialPixelsArePaintedByFloorAndCeiling) {
  auto f = white_frame(20, 3);
  // The left edge is floor(10.5) = 10 and the right edge ceil(11.5) = 12, exclusive. A rectangle
  // one pixel wide thus covers two columns, and no partly covered pixel stays readable.
  fill_canvas_rect(f.pixels, 20, 3, FloatRect{10.5, 0, 1, 1});
  EXPECT_FALSE(masked(f, 9, 0));
  EXPECT_TRUE(masked(f, 10, 0));
  EXPECT_TRUE(masked(f, 11, 0));
  EXPECT_FALSE(masked(f, 12, 0));
  EXPECT_FALSE(masked(f, 10, 1));
}

TEST(Masking, MappedWidthBelowOneIsRaisedToOne) {
  auto f = white_frame(20, 20);
  // The sides of 0.2 become 1 in the mapping, so the edges are 5 and 6 and a single pixel is
  // painted.
  const UiElement e = sensitive_at(5, 5, 0.2, 0.2);
  EXPECT_EQ(mask_sensitive_elements(f, std::span(&e, 1)), 1u);
  EXPECT_EQ(masked_count(f), 1);
  EXPECT_TRUE(masked(f, 5, 5));
}

TEST(Masking, RectanglesAreClippedToTheCanvasAndCountedOnce) {
  auto f = white_frame(10, 10);
  // Spans x -5 to 3 and y 8 to 18. Clipping leaves columns 0 to 2 and rows 8 and 9, six pixels,
  // and the element still counts as one.
  const UiElement e = sensitive_at(-5, 8, 8, 10);
  EXPECT_EQ(mask_sensitive_elements(f, std::span(&e, 1)), 1u);
  EXPECT_EQ(masked_count(f), 3 * 2);
  EXPECT_TRUE(masked(f, 0, 9));
  EXPECT_TRUE(masked(f, 2, 8));
}

TEST(Masking, WhollyOutsideIsNotCounted) {
  auto f = white_frame(10, 10);
  // The third one starts at row 10, the first row past the canvas, so merely touching the edge is
  // still outside.
  const UiElement beside[] = {sensitive_at(20, 0, 5, 5), sensitive_at(-30, 2, 5, 5), sensitive_at(0, 10, 5, 5)};
  EXPECT_EQ(mask_sensitive_elements(f, beside), 0u);
  EXPECT_EQ(masked_count(f), 0);
}

TEST(Masking, OnlySensitiveElementsWithBoundsArePainted) {
  auto f = white_frame(10, 10);
  // An element needs both the flag and bounds to be painted; each of these two has only one of
  // them.
  UiElement no_bounds;
  no_bounds.sensitive = true;
  UiElement harmless = sensitive_at(0, 0, 5, 5);
  harmless.sensitive = false;
  const UiElement elements[] = {no_bounds, harmless};
  EXPECT_EQ(mask_sensitive_elements(f, elements), 0u);
  EXPECT_EQ(masked_count(f), 0);
}

TEST(Masking, TheSameElementTwiceCountsTwice) {
  auto f = white_frame(10, 10);
  // The result counts painted elements, not distinct areas: the second one covers the same four
  // pixels again.
  const UiElement twice[] = {sensitive_at(1, 1, 2, 2), sensitive_at(1, 1, 2, 2)};
  EXPECT_EQ(mask_sensitive_elements(f, twice), 2u);
}

TEST(Masking, ScreenRectanglesAreMappedWithTheFramesGeometry) {
  // Screen (100, 100) at scale 0.5 with offset 10 lands at canvas (60, 50).
  auto f = white_frame(100, 100, 0.5, 10, 0);
  f.geometry.x = 0;
  f.geometry.y = 0;
  // A side of 20 at scale 0.5 is 10 canvas pixels, so columns 60 to 69 and rows 50 to 59 are
  // painted, 100 pixels in all.
  const UiElement e = sensitive_at(100, 100, 20, 20);
  EXPECT_EQ(mask_sensitive_elements(f, std::span(&e, 1)), 1u);
  EXPECT_TRUE(masked(f, 60, 50));
  EXPECT_TRUE(masked(f, 69, 59));
  EXPECT_FALSE(masked(f, 70, 59));
  EXPECT_EQ(masked_count(f), 100);
}

TEST(Masking, LetterboxBarsArePaintedToo) {
  // The offset leaves columns 0 to 49 beside the picture. The painted part lies wholly in that
  // bar, because clipping is to the canvas and not to the picture.
  auto f = white_frame(100, 10, 1.0, 50, 0);
  f.geometry.x = 0;
  const UiElement e = sensitive_at(-60, 0, 20, 5);  // maps to canvas x -10 .. 10
  EXPECT_EQ(mask_sensitive_elements(f, std::span(&e, 1)), 1u);
  EXPECT_TRUE(masked(f, 0, 0));
  EXPECT_TRUE(masked(f, 9, 4));
}

TEST(Masking, UnmappableGeometryIsSkippedSilently) {
  auto f = white_frame(10, 10);
  // With this scale the rectangle cannot be mapped. The caller gets no error, only a count that
  // leaves the element out.
  f.geometry.point_to_pixel_scale = 0;
  const UiElement e = sensitive_at(1, 1, 2, 2);
  EXPECT_EQ(mask_sensitive_elements(f, std::span(&e, 1)), 0u);
}

TEST(Masking, NoSensitiveElementsLeavesTheFrameUnchanged) {
  auto f = white_frame(10, 10);
  const auto before = f.pixels;
  EXPECT_EQ(mask_sensitive_elements(f, {}), 0u);
  EXPECT_EQ(f.pixels, before);
}

TEST(FillCanvasRect, StaysInsideTheBuffer) {
  std::vector<std::uint8_t> short_buffer(4 * 4 * 4 - 4, 255);  // one pixel short
  // The rectangle is clipped to 4 by 4 pixels, but the buffer holds only 15, so the writing has to
  // be bounded by the buffer's length as well.
  fill_canvas_rect(short_buffer, 4, 4, FloatRect{0, 0, 100, 100});
  EXPECT_EQ(short_buffer[0], 0x10);
  EXPECT_EQ(short_buffer.back(), 0xFF);
  std::vector<std::uint8_t> canvas(4 * 4 * 4, 255);
  // A NaN edge counts as 0: both vertical edges of this one do, so it is empty.
  fill_canvas_rect(canvas, 4, 4, FloatRect{std::nan(""), 0, 1, 1});
  EXPECT_EQ(canvas, std::vector<std::uint8_t>(4 * 4 * 4, 255));
  fill_canvas_rect(canvas, 4, 4, FloatRect{-2.5, -1, 3, 2});
  EXPECT_EQ(canvas[0], 0x10);
  EXPECT_EQ(canvas[4], 0xFF);  // column 1 untouched (ceil(0.5) = 1)
}

}  // namespace
}  // namespace larkpin::capture_backend
