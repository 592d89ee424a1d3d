#pragma once
// Pixels of the screen and of single windows, at their full size. Scaling,
// placement on a canvas and the failure texts belong to capture_backend.

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "base/function_ref.h"
#include "platform/window_system.h"

namespace larkpin::platform {

// 4 bytes a pixel in the order blue, green, red, unused (what GDI DIBs and
// 24-bit X11 visuals hold), rows top to bottom, no bytes between rows.
struct BgrxImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> bytes;  // width * height * 4
};

// Pixels lent for the time of one call, laid out as in a BgrxImage, in
// memory the source keeps.
struct BgrxView {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> bytes;  // width * height * 4
};

inline BgrxView view_of(const BgrxImage& image) { return BgrxView{image.width, image.height, image.bytes}; }

// Called once with the pixels of a grab that succeeded.
using LentPixels = FunctionRef<void(const BgrxView&)>;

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

  // The same pixels lent to `use` instead of handed over: a source that
  // holds them in memory of its own (a segment shared with the display
  // server) lends that memory, and a caller that only reads them (to scale
  // them) copies nothing. `use` must not grab from this source. By default
  // the grabbed image is lent.
  virtual std::expected<void, GrabFailure> lend_display(ScreenRect area, LentPixels use) {
    return lend(grab_display(area), use);
  }
  virtual std::expected<void, GrabFailure> lend_window(WindowHandle window, ScreenRect area, LentPixels use) {
    return lend(render_window(window, area), use);
  }

 protected:
  static std::expected<void, GrabFailure> lend(const std::expected<BgrxImage, GrabFailure>& image, LentPixels use) {
    if (!image) return std::unexpected(image.error());
    use(view_of(*image));
    return {};
  }
};

}  // namespace larkpin::platform
