#pragma once
// Pixels of the screen and of single windows, at their full size. Scaling,
// placement on a canvas and the failure texts belong to capture_backend.

#include <cstdint>
#include <expected>
#include <vector>

#include "platform/window_system.h"

namespace larkpin::platform {

// 4 bytes a pixel in the order blue, green, red, unused (what GDI DIBs and
// 24-bit X11 visuals hold), rows top to bottom, no bytes between rows.
struct BgrxImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> bytes;  // width * height * 4
};

// Why pixels could not be had, in the order the work happens.
enum class GrabFailure {
  ScreenUnavailable,  // no connection to the screen
  NoContext,          // no drawing context / shared segment for the source
  NoBuffer,           // no memory for the source pixels
  Rejected,           // the copy (screen) or the rendering (window) was refused
};

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // The screen content of a rectangle of the desktop, as it is shown; what
  // lies outside the screen is black.
  virtual std::expected<BgrxImage, GrabFailure> grab_display(ScreenRect area) = 0;
  // The window's own content over a rectangle of the screen, even where other
  // windows cover it; parts of the rectangle outside the window are black.
  virtual std::expected<BgrxImage, GrabFailure> render_window(WindowHandle window, ScreenRect area) = 0;
};

}  // namespace larkpin::platform
