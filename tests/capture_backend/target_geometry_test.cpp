// Canvas fit, target geometry, mapping, containment, letterbox.

#include "capture_backend/target_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fakes/fake_desktop.h"

namespace larkpin::capture_backend {
namespace {

using fakes::FakeDesktop;
using platform::MonitorHandle;
using platform::ScreenRect;
using platform::WindowHandle;

// Follows a target from its size to a finished frame. fit_canvas_size picks the canvas once;
// target_canvas_transform then reads the target's current bounds from the desktop and derives one
// scale for both axes and the offsets that centre the picture. Points and rectangles are mapped
// with that geometry, letterbox_frame places the pixels at the offsets, and capture_metadata
// copies the numbers into the record. This helper reports a failed fit without ending the test and
// goes on with a default size.
CanvasSize fit(std::uint32_t w, std::uint32_t h) {
  auto r = fit_canvas_size(w, h);
  EXPECT_TRUE(r.has_value());
  return r.value_or(CanvasSize{});
}

// Both sides give the same ratio, 1920 / 3840 = 1080 / 2160 = 0.5, so the canvas has no bars.
TEST(CanvasFit, FourKSourceHalvesToTheBound) { EXPECT_EQ(fit(3840, 2160), (CanvasSize{1920, 1080})); }

// The width is the tighter bound: 1440 * 1920 / 3440 = 803.72, which becomes 804.
TEST(CanvasFit, UltraWideWindowRoundsTheHeightUp) { EXPECT_EQ(fit(3440, 1440), (CanvasSize{1920, 804})); }

// The ratio is capped at 1: a source inside the bound is never enlarged at this stage.
TEST(CanvasFit, SmallSourceKeepsItsSize) {
  EXPECT_EQ(fit(1366, 768), (CanvasSize{1366, 768}));
  EXPECT_EQ(fit(1000, 700), (CanvasSize{1000, 700}));
  EXPECT_EQ(fit(1, 1), (CanvasSize{1, 1}));
}

// The height is the tighter bound here: 1080 / 2000 = 0.54 gives 3000 * 0.54 = 1620, and 1080 /
// 1600 = 0.675 gives 1728. Both are whole numbers, so rounding up must not add a pixel for
// floating-point noise.
TEST(CanvasFit, SidesAreRoundedUpNeverToNearest) {
  EXPECT_EQ(fit(3000, 2000), (CanvasSize{1620, 1080}));
  EXPECT_EQ(fit(2560, 1600), (CanvasSize{1728, 1080}));
}

TEST(CanvasFit, ZeroSideIsInvalid) {
  for (auto [w, h] : {std::pair{0u, 700u}, std::pair{700u, 0u}, std::pair{0u, 0u}}) {
    auto r = fit_canvas_size(w, h);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), CaptureError::Kind::Message);
    EXPECT_EQ(r.error().text(), "invalid target dimensions");
  }
}

// GoogleTest builds a new fixture for each test, so a test may move, close or break the window and
// the monitor without affecting the next. Rectangles are given as left, top, right, bottom: the
// window is 1000 by 700 at (100, 50).
struct GeometryFixture : ::testing::Test {
  FakeDesktop desktop;
  void SetUp() override {
    desktop.monitors.push_back({MonitorHandle{1}, ScreenRect{0, 0, 3840, 2160}, true});
    desktop.windows.push_back(fakes::normal_window(10, "editor", ScreenRect{100, 50, 1100, 750}));
  }
  // The handle must match the window added in SetUp. The canvas size is passed separately because
  // it stays fixed while the window's bounds may change after the choice.
  ResolvedTarget window_target(std::uint32_t cw, std::uint32_t ch) {
    return ResolvedTarget{WindowHandle{10}, 4242, cw, ch, TargetKind::Window};
  }
};

TEST_F(GeometryFixture, DisplayOfFourKHasScaleHalfAndNoOffsets) {
  // A display has no process, hence the empty process id.
  const ResolvedTarget target{MonitorHandle{1}, std::nullopt, 1920, 1080, TargetKind::Display};
  auto g = target_canvas_transform(desktop, target);
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->x, 0);
  EXPECT_EQ(g->width, 3840);
  EXPECT_EQ(g->source_pixel_width, 3840u);
  EXPECT_EQ(g->source_pixel_height, 2160u);
  EXPECT_EQ(g->scale, 0.5);
  EXPECT_EQ(g->offset_x, 0);
  EXPECT_EQ(g->offset_y, 0);
  EXPECT_EQ(g->point_to_pixel_scale, 1.0);
  EXPECT_EQ(g->target_kind, TargetKind::Display);
}

TEST_F(GeometryFixture, UltraWideScaleIsTheWidthRatio) {
  // The smaller ratio wins: 1920 / 3440 = 0.5581 against 804 / 1440 = 0.5583. The scaled height is
  // then 803.72, which leaves 0.28 of a canvas pixel, half of it above the picture. Offsets are
  // not rounded at this point.
  desktop.windows[0].rects.frame_bounds = ScreenRect{0, 0, 3440, 1440};
  auto g = target_canvas_transform(desktop, window_target(1920, 804));
  ASSERT_TRUE(g.has_value());
  EXPECT_DOUBLE_EQ(g->scale, 1920.0 / 3440.0);
  EXPECT_EQ(g->offset_x, 0);
  EXPECT_NEAR(g->offset_y, (804 - 1440 * (1920.0 / 3440.0)) / 2, 1e-9);
}

TEST_F(GeometryFixture, NarrowedWindowIsCentredOnTheFixedCanvas) {
  // The width would allow a scale of 2, the height only 700 / 700 = 1. The picture is 500 wide on
  // a canvas of 1000, so half of the remaining 500 lies on each side.
  desktop.windows[0].rects.frame_bounds = ScreenRect{0, 0, 500, 700};
  auto g = target_canvas_transform(desktop, window_target(1000, 700));
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->scale, 1.0);
  EXPECT_EQ(g->offset_x, 250);
  EXPECT_EQ(g->offset_y, 0);
}

TEST_F(GeometryFixture, ShrunkWindowIsEnlargedToFill) {
  // Both ratios are 2. Unlike the canvas fit, the transform may enlarge.
  desktop.windows[0].rects.frame_bounds = ScreenRect{0, 0, 500, 350};
  auto g = target_canvas_transform(desktop, window_target(1000, 700));
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->scale, 2.0);
  EXPECT_EQ(g->offset_x, 0);
  EXPECT_EQ(g->offset_y, 0);
}

TEST_F(GeometryFixture, FrameBoundsAreUsedBeforeTheWindowRectangle) {
  desktop.windows[0].rects.frame_bounds = ScreenRect{110, 60, 1090, 740};
  auto g = target_canvas_transform(desktop, window_target(1000, 700));
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->x, 110);
  EXPECT_EQ(g->width, 980);
}

TEST_F(GeometryFixture, MissingOrEmptyFrameBoundsFallBackToTheWindowRectangle) {
  desktop.windows[0].rects.frame_bounds.reset();
  desktop.windows[0].rects.window_rect = ScreenRect{5, 6, 105, 206};
  auto g = target_canvas_transform(desktop, window_target(100, 200));
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->x, 5);
  EXPECT_EQ(g->y, 6);
  // The fallback depends on usable bounds, not just present ones: left and right are both 50, so
  // the window rectangle from above is used again.
  desktop.windows[0].rects.frame_bounds = ScreenRect{50, 50, 50, 80};  // zero width
  g = target_canvas_transform(desktop, window_target(100, 200));
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->x, 5);
}

TEST_F(GeometryFixture, WindowWithoutUsableBoundsIsClosed) {
  // The frame bounds are empty and the window rectangle has its right edge at 5, left of its left
  // edge at 10. With neither usable, the window is treated as closed.
  desktop.windows[0].rects.frame_bounds = ScreenRect{10, 10, 10, 10};
  desktop.windows[0].rects.window_rect = ScreenRect{10, 10, 5, 20};
  auto g = target_canvas_transform(desktop, window_target(100, 100));
  ASSERT_FALSE(g.has_value());
  EXPECT_EQ(g.error(), CaptureError::target_closed());
  EXPECT_EQ(g.error().text(), "selected target is closed");
}

TEST_F(GeometryFixture, ClosedWindowAndUnqueryableMonitorAreClosed) {
  desktop.close_window(WindowHandle{10});
  EXPECT_EQ(target_canvas_transform(desktop, window_target(100, 100)).error(), CaptureError::target_closed());
  // The monitor stays in the list but can't be queried, which gives the same error as a closed
  // window, so callers handle one case for both kinds of target.
  desktop.monitors[0].queryable = false;
  const ResolvedTarget display{MonitorHandle{1}, std::nullopt, 1920, 1080, TargetKind::Display};
  EXPECT_EQ(target_canvas_transform(desktop, display).error(), CaptureError::target_closed());
}

TEST_F(GeometryFixture, ZeroCanvasSideIsAnInvalidTransform) {
  // The window itself is fine, so the error comes from the canvas side alone and has a text
  // different from the closed target's.
  auto g = target_canvas_transform(desktop, window_target(0, 700));
  ASSERT_FALSE(g.has_value());
  EXPECT_EQ(g.error().text(), "invalid canvas transform");
}

TEST_F(GeometryFixture, OnePixelWindowIsValid) {
  desktop.windows[0].rects.frame_bounds = ScreenRect{7, 7, 8, 8};
  auto g = target_canvas_transform(desktop, window_target(1, 1));
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->width, 1);
  EXPECT_EQ(g->scale, 1);
}

TEST_F(GeometryFixture, PointsMapWithScaleAndOffsetUnroundedAndUnclamped) {
  desktop.windows[0].rects.frame_bounds = ScreenRect{0, 0, 500, 700};
  // The scale is 1 and the left bar is 250 wide, so x becomes 10.25 + 250 = 260.25, with its
  // fraction kept.
  auto p = map_point_to_canvas(desktop, window_target(1000, 700), 10.25, 20.5);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->x, 260.25);
  EXPECT_EQ(p->y, 20.5);
  // x becomes -100 + 250 = 150, inside the left bar, and y stays 800 on a canvas 700 high. A
  // caller that needs a point on the picture has to check for that itself.
  p = map_point_to_canvas(desktop, window_target(1000, 700), -100, 800);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->x, 150);
  EXPECT_EQ(p->y, 800);
}

TEST_F(GeometryFixture, PointMappingPassesTheGeometryErrorOn) {
  desktop.close_window(WindowHandle{10});
  auto p = map_point_to_canvas(desktop, window_target(100, 100), 1, 1);
  ASSERT_FALSE(p.has_value());
  EXPECT_EQ(p.error(), CaptureError::target_closed());
}

TEST(RectMapping, EdgesAreMappedAndSidesRaisedToOne) {
  TargetGeometry g;
  g.x = 100;
  g.y = 100;
  g.scale = 0.5;
  g.offset_x = 10;
  g.offset_y = 0;
  g.point_to_pixel_scale = 1.0;
  // x is (200 - 100) * 0.5 + 10 = 60 and y is (300 - 100) * 0.5 = 100. The width becomes 20; the
  // height would be 0.5 and is raised to 1.
  auto r = map_rect_to_canvas(g, FloatRect{200, 300, 40, 1});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, (FloatRect{60, 100, 20, 1}));
  // The edges 300 and 290 map to 100 and 95. The smaller one becomes the top, so the result has a
  // positive height of 5.
  r = map_rect_to_canvas(g, FloatRect{200, 300, 40, -10});  // negative height
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->y, 95);
  EXPECT_EQ(r->height, 5);
}

TEST(RectMapping, ScaleMustBeFiniteAndPositive) {
  TargetGeometry g;
  // Keeps the other scale valid, so that point_to_pixel_scale alone causes the failure.
  g.scale = 1;
  for (double bad : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
    g.point_to_pixel_scale = bad;
    auto r = map_rect_to_canvas(g, FloatRect{0, 0, 1, 1});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "point transform failed");
  }
}

TEST_F(GeometryFixture, AllFourEdgesAreInside) {
  // The right and bottom edges, 1100 and 750, count as inside, unlike the exclusive far edges of
  // painted rectangles. A NaN coordinate is outside, and a closed window contains nothing: the
  // answer is then false, not an error.
  const auto t = window_target(1000, 700);
  EXPECT_TRUE(target_contains_point(desktop, t, 100, 50));
  EXPECT_TRUE(target_contains_point(desktop, t, 1100, 750));
  EXPECT_FALSE(target_contains_point(desktop, t, 1100.5, 750));
  EXPECT_FALSE(target_contains_point(desktop, t, 99.9, 300));
  EXPECT_FALSE(target_contains_point(desktop, t, std::nan(""), 300));
  desktop.close_window(WindowHandle{10});
  EXPECT_FALSE(target_contains_point(desktop, t, 500, 300));
}

// Fills alpha with v too, so a copied pixel differs from a bar, whose alpha is 255.
std::vector<std::uint8_t> solid(std::uint32_t w, std::uint32_t h, std::uint8_t v) {
  return std::vector<std::uint8_t>(std::size_t{w} * h * 4, v);
}

TEST(Letterbox, BarsAreOpaqueBlackAndRowsAreCopiedAtTheOffsets) {
  const auto src = solid(2, 2, 200);
  // Offsets are rounded to the nearest pixel: 1.4 and 0.6 both become 1. The 2 by 2 picture then
  // covers columns 1 and 2 and rows 1 and 2 of the 4 by 3 canvas.
  auto out = letterbox_frame(std::span<const std::uint8_t>(src), 2, 2, 4, 3, 1.4, 0.6);
  ASSERT_TRUE(out.has_value());
  ASSERT_EQ(out->size(), 4u * 3 * 4);
  for (std::uint32_t y = 0; y < 3; ++y)
    for (std::uint32_t x = 0; x < 4; ++x) {
      const std::uint8_t* p = out->data() + (y * 4 + x) * 4;
      const bool inside = x >= 1 && x < 3 && y >= 1 && y < 3;
      // Inside the picture all bytes are copied as they are; its alpha of 200 is not made opaque.
      EXPECT_EQ(p[0], inside ? 200 : 0) << x << "," << y;
      EXPECT_EQ(p[3], inside ? 200 : 255) << x << "," << y;
    }
}

TEST(Letterbox, FullCoverReusesTheFrame) {
  // The frame is handed over by move, so src must not be read afterwards; the comparison uses a
  // new one.
  auto src = solid(3, 2, 9);
  auto out = letterbox_frame(std::move(src), 3, 2, 3, 2, 0, 0);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, solid(3, 2, 9));
}

TEST(Letterbox, FailureTexts) {
  const auto src = solid(2, 2, 1);
  const std::span<const std::uint8_t> bytes(src);
  // 2 by 3 pixels need 24 bytes, but the source has 16.
  EXPECT_EQ(letterbox_frame(bytes, 2, 3, 4, 4, 0, 0).error(), "source frame byte length is invalid");
  EXPECT_EQ(letterbox_frame(bytes, 2, 2, 2, 2, 1, 0).error(), "letterboxed frame exceeds canvas");
  // 0.6 rounds to 1, and 1 + 2 rows no longer fit in 2.
  EXPECT_EQ(letterbox_frame(bytes, 2, 2, 2, 2, 0, 0.6).error(), "letterboxed frame exceeds canvas");
  // 2^31 * 2^31 * 4 is 2^64, which overflows a 64-bit size. This must be found before the length
  // is compared, or the wrapped product would be used.
  EXPECT_EQ(letterbox_frame(bytes, 0x80000000u, 0x80000000u, 4, 4, 0, 0).error(), "source frame is too large");
  EXPECT_EQ(letterbox_frame(bytes, 2, 2, 0x80000000u, 0x80000000u, 0, 0).error(), "canvas is too large");
}

TEST(Letterbox, OffsetsAreClampedAndNaNIsZero) {
  const auto src = solid(1, 1, 5);
  // The negative offset and the NaN both become 0, so the source pixel lands in column 0 and
  // column 1 is an opaque black bar.
  auto out = letterbox_frame(std::span<const std::uint8_t>(src), 1, 1, 2, 1, -3.0, std::nan(""));
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ((*out)[0], 5);
  EXPECT_EQ((*out)[4], 0);
  EXPECT_EQ((*out)[7], 255);
  // In C++, converting a double too large for the integer type is undefined, so the offset has to
  // be limited first. The limited value still lies past the canvas and gives the usual error.
  EXPECT_EQ(letterbox_frame(std::span<const std::uint8_t>(src), 1, 1, 2, 1, 1e20, 0).error(),
            "letterboxed frame exceeds canvas");
}

TEST(CaptureMetadata, CarriesTheGeometry) {
  // The values are given by position, so reordering the fields of TargetGeometry would change
  // their meaning here. The scale is the 0.5, not the 1.0 before it, and the record's transform
  // lists canvas size, scale and then offsets.
  TargetGeometry g{1, 2, 3, 4, 3, 4, 1.0, 0.5, 6, 7, 8, 9, TargetKind::MirroredDevice};
  const auto m = capture_metadata(g);
  EXPECT_EQ(m.target_kind, TargetKind::MirroredDevice);
  EXPECT_EQ(m.source_bounds_points, (capture_records::SourceBoundsPoints{1, 2, 3, 4}));
  EXPECT_EQ(m.source_pixel_size, (capture_records::PixelSize{3, 4}));
  EXPECT_EQ(m.transform, (capture_records::CanvasTransform{8, 9, 0.5, 6, 7}));
  // Rotation is recorded as 0, not left absent.
  EXPECT_EQ(m.rotation_degrees, std::optional<std::uint16_t>(0));
}

}  // namespace
}  // namespace larkpin::capture_backend
