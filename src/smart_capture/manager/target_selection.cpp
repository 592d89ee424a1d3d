/*
 * Turns a target request into the handle and canvas size a capture session works with. The
 * request's kind selects a window or the display monitor, whose bounds become a pixel size that
 * the backend then fits to a canvas. A failure at any step returns an error, never a partly filled
 * target.
 */
#include <algorithm>

#include "smart_capture/manager/smart_capture_manager.h"

namespace larkpin::smart_capture {

namespace {

CanvasSize pixel_size(const platform::ScreenRect& rect) {
  // Subtracting in 64 bits keeps extreme coordinates from overflowing. Left -1920 and right 0 give
  // 1920; an empty or inverted rectangle gives 1 instead of zero or a wrapped unsigned value.
  const auto side = [](std::int64_t length) { return static_cast<std::uint32_t>(std::max<std::int64_t>(1, length)); };
  return {side(std::int64_t{rect.right} - rect.left), side(std::int64_t{rect.bottom} - rect.top)};
}

}  // namespace

std::expected<ResolvedTarget, CaptureError> resolve_target(CaptureBackend& backend, const TargetRequest& request) {
  ResolvedTarget target;
  target.kind = request.kind;
  platform::ScreenRect bounds;
  switch (request.kind) {
    case TargetKind::Window:
    case TargetKind::MirroredDevice: {
      std::optional<platform::WindowHandle> window;
      if (request.window_id) {
        window = backend.parse_window_id(*request.window_id);
        // An id that yields no window does not fall back to the first capturable one, which could
        // record a window nobody chose.
        if (!window) return std::unexpected(CaptureError::target_closed());
      } else {
        window = backend.first_capturable_window();
        if (!window) return std::unexpected(CaptureError::wrong_target_kind());
      }
      auto rect = backend.window_bounds(*window);
      if (!rect) return std::unexpected(CaptureError::wrong_target_kind());
      bounds = *rect;
      target.handle = *window;
      // Set for windows only; a display keeps the field's initial value.
      target.process_id = backend.window_process_id(*window);
      break;
    }
    case TargetKind::Display: {
      // Always the primary display; a window id does not choose among displays.
      auto monitor = backend.display_target_monitor();
      if (!monitor) return std::unexpected(CaptureError::wrong_target_kind());
      auto rect = backend.monitor_bounds(*monitor);
      if (!rect) return std::unexpected(CaptureError::wrong_target_kind());
      bounds = *rect;
      target.handle = *monitor;
      break;
    }
    case TargetKind::Emulator: return std::unexpected(CaptureError::wrong_target_kind());
  }
  const CanvasSize source = pixel_size(bounds);
  auto canvas = backend.fit_canvas_size(source.width, source.height);
  if (!canvas) return std::unexpected(std::move(canvas.error()));
  target.canvas_width = canvas->width;
  target.canvas_height = canvas->height;
  return target;
}

}  // namespace larkpin::smart_capture
