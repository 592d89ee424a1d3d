// Grabbing displays and windows onto the canvas, on the scripted desktop.

#include "capture_backend/frame_grab.h"

#include <gtest/gtest.h>

#include "fakes/fake_desktop.h"

namespace larkpin::capture_backend {
namespace {

using fakes::Bgr;
using fakes::FakeDesktop;
using platform::GrabFailure;
using platform::MonitorHandle;
using platform::ScreenRect;
using platform::WindowHandle;

struct Rgba {
  std::uint8_t r, g, b, a;
  bool operator==(const Rgba&) const = default;
};

// Rows follow one another without padding, four bytes to a pixel. On a canvas 1366 wide, (105,
// 103) starts at byte (103 * 1366 + 105) * 4 = 563212. The widening to size_t comes before the
// multiplication so that it cannot wrap at 32 bits. Nothing checks the range: x and y must lie on
// the canvas.
Rgba at(const CapturedFrame& f, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = f.pixels.data() + (std::size_t{y} * f.canvas_width + x) * 4;
  return Rgba{p[0], p[1], p[2], p[3]};
}

// One scripted desktop fills the three roles CaptureDesktop is built from, so what a test sets on
// it is what the grab sees, and the grabs it records can be checked afterwards. It is declared
// first because members are initialised in order.
struct GrabFixture : ::testing::Test {
  FakeDesktop desktop;
  CaptureDesktop capture{desktop, desktop, desktop};
};

TEST_F(GrabFixture, DisplayAtFullSizeIsAPlainCopyInRgba) {
  desktop.monitors.push_back({MonitorHandle{1}, ScreenRect{0, 0, 1366, 768}, true});
  desktop.windows.push_back(fakes::normal_window(10, "w", ScreenRect{100, 100, 300, 200}));
  // The painter gets coordinates relative to the window: display pixel (105, 103) minus the
  // window's origin (100, 100) is (5, 3). That gives blue 5, green 3, red 77, and so (77, 3, 5,
  // 255) once the channels are swapped to RGBA.
  desktop.windows[0].painter = [](std::int32_t x, std::int32_t y) {
    return Bgr{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 77};
  };
  const ResolvedTarget target{MonitorHandle{1}, std::nullopt, 1366, 768, TargetKind::Display};
  auto frame = grab_target_frame(capture, target);
  ASSERT_TRUE(frame.has_value()) << frame.error().text();
  EXPECT_EQ(frame->canvas_width, 1366u);
  EXPECT_EQ(frame->pixels.size(), 1366u * 768 * 4);
  EXPECT_EQ(frame->geometry.scale, 1.0);
  EXPECT_EQ(at(*frame, 0, 0), (Rgba{10, 20, 30, 255}));         // background B30 G20 R10
  EXPECT_EQ(at(*frame, 105, 103), (Rgba{77, 3, 5, 255}));       // window pixel (5, 3)
  // One grab of the whole monitor rectangle: the picture is not put together from pieces.
  ASSERT_EQ(desktop.display_grabs.size(), 1u);
  EXPECT_EQ(desktop.display_grabs[0], (ScreenRect{0, 0, 1366, 768}));
}

TEST_F(GrabFixture, FourKDisplayIsAveragedDownToTheCanvas) {
  desktop.monitors.push_back({MonitorHandle{1}, ScreenRect{0, 0, 3840, 2160}, true});
  desktop.windows.push_back(fakes::normal_window(10, "w", ScreenRect{0, 0, 3840, 2160}));
  // A checkerboard of black and white pixels averages to mid-grey.
  desktop.windows[0].painter = [](std::int32_t x, std::int32_t y) {
    // 254 instead of 255 keeps the average whole. A 2 × 2 block holds two black and two white
    // pixels, (0 + 0 + 254 + 254) / 4 = 127, so the result does not depend on how the scaler
    // rounds.
    const std::uint8_t v = (x + y) % 2 == 0 ? 0 : 254;
    return Bgr{v, v, v};
  };
  const ResolvedTarget target{MonitorHandle{1}, std::nullopt, 1920, 1080, TargetKind::Display};
  auto frame = grab_target_frame(capture, target);
  ASSERT_TRUE(frame.has_value());
  // 1920 / 3840 = 0.5, and the height gives the same ratio, so the picture fills the canvas and
  // its last pixel (1919, 1079) is averaged content too, not a bar.
  EXPECT_EQ(frame->geometry.scale, 0.5);
  EXPECT_EQ(at(*frame, 0, 0), (Rgba{127, 127, 127, 255}));
  EXPECT_EQ(at(*frame, 1919, 1079), (Rgba{127, 127, 127, 255}));
}

// A recorder grabs each picture into the memory of the one before: the
// frame is the fresh grab's byte for byte, whatever that memory held, and
// no buffer is made for it.
TEST_F(GrabFixture, AGrabIntoAnEarlierFramesMemoryIsTheFreshGrabWithoutANewBuffer) {
  struct Case {
    const char* what;
    ScreenRect monitor;
    std::uint32_t canvas_width, canvas_height;
  };
  // A plain copy, an exact halving and a ratio that is not a whole number: 1820 * 3/4 = 1365 and
  // 1024 * 3/4 = 768. Reusing the memory has to work at all three sizes.
  const Case cases[] = {{"at full size", ScreenRect{0, 0, 1366, 768}, 1366, 768},
                        {"halved", ScreenRect{0, 0, 2732, 1536}, 1366, 768},
                        {"scaled by 3/4", ScreenRect{0, 0, 1820, 1024}, 1365, 768}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    desktop.monitors = {{MonitorHandle{1}, c.monitor, true}};
    desktop.windows = {fakes::normal_window(10, "w", ScreenRect{100, 100, 700, 500})};
    // The three channels vary differently with the position, wrapping at 256, so a shifted row or
    // a swapped channel shows up in the comparison.
    desktop.windows[0].painter = [](std::int32_t x, std::int32_t y) {
      return Bgr{static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 3), static_cast<std::uint8_t>(x ^ y)};
    };
    const ResolvedTarget target{MonitorHandle{1}, std::nullopt, c.canvas_width, c.canvas_height, TargetKind::Display};
    auto fresh = grab_target_frame(capture, target);
    ASSERT_TRUE(fresh.has_value()) << fresh.error().text();
    // Exactly the size of the result, so it can be filled without growing. A byte that the second
    // grab skipped would keep the value 0xC3 and show up as a difference from the fresh frame.
    std::vector<std::uint8_t> earlier(fresh->pixels.size(), 0xC3);
    // Taken before the move. Moving a vector hands over its allocation, so finding the same
    // address in the new frame shows that no other buffer took its place.
    const std::uint8_t* memory = earlier.data();
    auto again = grab_target_frame(capture, target, std::move(earlier));
    ASSERT_TRUE(again.has_value()) << again.error().text();
    EXPECT_TRUE(again->pixels == fresh->pixels);
    EXPECT_EQ(again->pixels.data(), memory);
  }
}

// The window kept its height of 700 but is now half as wide as the canvas. It is not stretched:
// (1000 - 500) / 2 = 250 columns of bar stand on either side, and the picture takes columns 250 to
// 749. The bars are black with alpha 255, not transparent.
TEST_F(GrabFixture, NarrowedWindowIsCentredWithOpaqueBars) {
  desktop.windows.push_back(fakes::normal_window(10, "w", ScreenRect{0, 0, 500, 700}));
  desktop.windows[0].painter = [](std::int32_t, std::int32_t) { return Bgr{3, 2, 1}; };
  const ResolvedTarget target{WindowHandle{10}, 4242, 1000, 700, TargetKind::Window};
  auto frame = grab_target_frame(capture, target);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->geometry.offset_x, 250);
  EXPECT_EQ(at(*frame, 249, 10), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(at(*frame, 250, 10), (Rgba{1, 2, 3, 255}));
  EXPECT_EQ(at(*frame, 749, 699), (Rgba{1, 2, 3, 255}));
  EXPECT_EQ(at(*frame, 750, 699), (Rgba{0, 0, 0, 255}));
  ASSERT_EQ(desktop.window_renders.size(), 1u);
  EXPECT_EQ(desktop.window_renders[0].second, (ScreenRect{0, 0, 500, 700}));
}

// Both windows cover the same rectangle and the front one comes first in the list. A copy from the
// screen would give the front window's red; the target's blue shows that the window itself was
// rendered.
TEST_F(GrabFixture, OccludedWindowIsRenderedFromItsOwnContent) {
  desktop.windows.push_back(fakes::normal_window(11, "front", ScreenRect{0, 0, 100, 100}));
  desktop.windows[0].painter = [](std::int32_t, std::int32_t) { return Bgr{0, 0, 255}; };
  desktop.windows.push_back(fakes::normal_window(10, "back", ScreenRect{0, 0, 100, 100}));
  desktop.windows[1].painter = [](std::int32_t, std::int32_t) { return Bgr{255, 0, 0}; };
  const ResolvedTarget target{WindowHandle{10}, 4242, 100, 100, TargetKind::Window};
  auto frame = grab_target_frame(capture, target);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(at(*frame, 50, 50), (Rgba{0, 0, 255, 255}));
}

// Handle 99 is not on the desktop. The target is looked up before rendering, so the error is
// target_closed and no render is recorded.
TEST_F(GrabFixture, GeometryErrorsComeBeforeAnyGrab) {
  const ResolvedTarget target{WindowHandle{99}, 1, 100, 100, TargetKind::Window};
  auto frame = grab_target_frame(capture, target);
  ASSERT_FALSE(frame.has_value());
  EXPECT_EQ(frame.error(), CaptureError::target_closed());
  EXPECT_TRUE(desktop.window_renders.empty());
}

// The texts name what was being grabbed, so the same GrabFailure reads differently here and in the
// window test below. The screen device context is the exception: its text is shared.
TEST_F(GrabFixture, DisplayFailureTexts) {
  desktop.monitors.push_back({MonitorHandle{1}, ScreenRect{0, 0, 64, 64}, true});
  const ResolvedTarget target{MonitorHandle{1}, std::nullopt, 64, 64, TargetKind::Display};
  const std::pair<GrabFailure, const char*> cases[] = {
      {GrabFailure::ScreenUnavailable, "could not open the screen device context"},
      {GrabFailure::NoContext, "could not create a display device context"},
      {GrabFailure::NoBuffer, "could not allocate a display bitmap"},
      {GrabFailure::Rejected, "the display blit was rejected by GDI"},
  };
  for (const auto& [failure, text] : cases) {
    // The failure stays set until it is overwritten, so a loop pass replaces the one before.
    desktop.display_failure = failure;
    auto frame = grab_target_frame(capture, target);
    ASSERT_FALSE(frame.has_value());
    EXPECT_EQ(frame.error(), CaptureError::message(text));
  }
}

TEST_F(GrabFixture, WindowFailureTexts) {
  desktop.windows.push_back(fakes::normal_window(10, "w", ScreenRect{0, 0, 64, 64}));
  const ResolvedTarget target{WindowHandle{10}, 4242, 64, 64, TargetKind::Window};
  const std::pair<GrabFailure, const char*> cases[] = {
      {GrabFailure::ScreenUnavailable, "could not open the screen device context"},
      {GrabFailure::NoContext, "could not create a window device context"},
      {GrabFailure::NoBuffer, "could not allocate a window bitmap"},
      {GrabFailure::Rejected, "the window refused to render a frame"},
  };
  // Rejected means something else for a window than for a display: here the window refused to
  // render, there the blit was turned down.
  for (const auto& [failure, text] : cases) {
    desktop.window_failure = failure;
    auto frame = grab_target_frame(capture, target);
    ASSERT_FALSE(frame.has_value());
    EXPECT_EQ(frame.error().text(), text);
  }
}

// A picture of one colour. The fourth byte is 0 so that an alpha of 255 in the result must come
// from the conversion and cannot have been copied from the source.
platform::BgrxImage image(std::uint32_t w, std::uint32_t h, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
  platform::BgrxImage img{w, h, {}};
  for (std::size_t k = 0; k < std::size_t{w} * h; ++k) img.bytes.insert(img.bytes.end(), {b, g, r, 0});
  return img;
}

// 3 × 2 pixels of four bytes give 24. The source bytes 1, 2, 3 are blue, green, red and come out
// as 3, 2, 1.
TEST(ScaleAndRead, EqualSizeIsAPlainSwapToRgbaWithOpaqueAlpha) {
  auto out = scale_and_read_pixels(image(3, 2, 1, 2, 3), 3, 2);
  ASSERT_TRUE(out.has_value());
  ASSERT_EQ(out->size(), 24u);
  EXPECT_EQ((*out)[0], 3);
  EXPECT_EQ((*out)[1], 2);
  EXPECT_EQ((*out)[2], 1);
  EXPECT_EQ((*out)[3], 255);
}

TEST(ScaleAndRead, AnyChangeOfSizeAveragesAreas) {
  // A 2 × 1 source of 0 and 200 stretched to 1 × 1 averages to 100.
  platform::BgrxImage src{2, 1, {0, 0, 0, 0, 200, 200, 200, 0}};
  auto out = scale_and_read_pixels(std::move(src), 1, 1);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, (std::vector<std::uint8_t>{100, 100, 100, 255}));
  // Enlarging by 2 repeats each pixel.
  auto big = scale_and_read_pixels(image(1, 1, 9, 8, 7), 2, 2);
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ(*big, (std::vector<std::uint8_t>{7, 8, 9, 255, 7, 8, 9, 255, 7, 8, 9, 255, 7, 8, 9, 255}));
}

TEST(ScaleAndRead, FailureTexts) {
  // A 2 × 2 picture needs 16 bytes and this one has 12. The size has to be checked against the
  // data before copying, or the copy would read past the end.
  platform::BgrxImage truncated{2, 2, std::vector<std::uint8_t>(12)};
  EXPECT_EQ(scale_and_read_pixels(std::move(truncated), 2, 2).error(), "the capture blit was rejected by GDI");
  EXPECT_EQ(scale_and_read_pixels(image(2, 2, 0, 0, 0), 0, 2).error(), "could not read the captured pixels");
  // 2^30 × 2^30 pixels of four bytes are 2^62 bytes. That still fits in 64 bits but cannot be
  // allocated, and the failure must come back as a text, not as an exception.
  EXPECT_EQ(scale_and_read_pixels(image(2, 2, 0, 0, 0), 0x40000000u, 0x40000000u).error(),
            "could not allocate a capture bitmap");
  EXPECT_EQ(grab_failure_text(GrabSourceKind::Window, GrabFailure::NoContext),
            "could not create a window device context");
}

}  // namespace
}  // namespace larkpin::capture_backend
