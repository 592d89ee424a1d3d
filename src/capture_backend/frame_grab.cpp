/*
 * Turns a resolved target into a finished canvas: the geometry gives the scale, the frame source
 * lends its pixels to a callback, the callback converts them to RGBA at the scaled size, and the
 * result is letterboxed. Both scale_and_read_pixels overloads run the same size checks before
 * touching a pixel and report failures as text. The grab and the read-out inside it can fail
 * separately, and the grab's failure is looked at first. The storage buffer is moved along the
 * path rather than copied, so an earlier frame's memory can serve again.
 */
#include "capture_backend/frame_grab.h"

#include <new>
#include <optional>

#include "capture_backend/internal/numeric.h"
#include "capture_backend/internal/pixel_convert.h"
#include "capture_backend/window_lookup.h"

namespace larkpin::capture_backend {

namespace {

// The read-out step's failures, in the order the work happens. The scaler
// runs in memory, so it never lacks a drawing context; the text is kept for
// a platform whose scaling needs one.
enum class ScaleFailure { NoContext, NoBitmap, BlitRejected, ReadFailed };

std::string scale_failure_text(ScaleFailure failure) {
  switch (failure) {
    case ScaleFailure::NoContext: return "could not create a capture device context";
    case ScaleFailure::NoBitmap: return "could not allocate a capture bitmap";
    case ScaleFailure::BlitRejected: return "the capture blit was rejected by GDI";
    case ScaleFailure::ReadFailed: return "could not read the captured pixels";
  }
  return {};
}

// What fails before any pixel is read, in the order the work happens.
std::optional<ScaleFailure> scale_failure(const platform::BgrxView& source, std::uint32_t width,
                                          std::uint32_t height) {
  // Widening the first factor makes the whole product 64-bit. The match must be exact: a 1920 ×
  // 1080 source needs 8,294,400 bytes, so a view with padding at the row ends is refused as well
  // as a short one.
  const std::uint64_t source_bytes = std::uint64_t{source.width} * source.height * 4;
  if (source.width == 0 || source.height == 0 || source.bytes.size() != source_bytes) return ScaleFailure::BlitRejected;
  if (width == 0 || height == 0) return ScaleFailure::ReadFailed;
  // Below 2^60 pixels, four bytes each stay under 2^62, so the later byte count cannot wrap in 64
  // bits. A smaller size that memory still cannot hold ends as bad_alloc in the callers, which
  // report it with this same failure.
  if (std::uint64_t{width} * height >= (std::uint64_t{1} << 60)) return ScaleFailure::NoBitmap;
  return std::nullopt;
}

}  // namespace

std::string grab_failure_text(GrabSourceKind source, platform::GrabFailure failure) {
  using platform::GrabFailure;
  // Answered before the split because the text is the same for both sources; the matching cases
  // below only keep the switches complete.
  if (failure == GrabFailure::ScreenUnavailable) return "could not open the screen device context";
  if (source == GrabSourceKind::Display) {
    switch (failure) {
      case GrabFailure::NoContext: return "could not create a display device context";
      case GrabFailure::NoBuffer: return "could not allocate a display bitmap";
      case GrabFailure::Rejected: return "the display blit was rejected by GDI";
      case GrabFailure::ScreenUnavailable: break;
    }
  } else {
    switch (failure) {
      case GrabFailure::NoContext: return "could not create a window device context";
      case GrabFailure::NoBuffer: return "could not allocate a window bitmap";
      case GrabFailure::Rejected: return "the window refused to render a frame";
      case GrabFailure::ScreenUnavailable: break;
    }
  }
  return {};
}

std::expected<std::vector<std::uint8_t>, std::string> scale_and_read_pixels(platform::BgrxImage&& source,
                                                                            std::uint32_t width,
                                                                            std::uint32_t height) {
  // The check works on a view, so when it fails the caller's image has not been moved from.
  if (auto failure = scale_failure(platform::view_of(source), width, height)) {
    return std::unexpected(scale_failure_text(*failure));
  }
  try {
    // Equal sizes need only the channel order changed, so the source's own buffer is converted and
    // handed back without a second allocation.
    if (width == source.width && height == source.height) {
      internal::bgrx_to_rgba_in_place(source.bytes);
      return std::move(source.bytes);
    }
    return internal::area_resample_bgrx_to_rgba(source.bytes, source.width, source.height, width, height);
  } catch (const std::bad_alloc&) {
    return std::unexpected(scale_failure_text(ScaleFailure::NoBitmap));
  }
}

std::expected<std::vector<std::uint8_t>, std::string> scale_and_read_pixels(const platform::BgrxView& source,
                                                                            std::uint32_t width,
                                                                            std::uint32_t height,
                                                                            std::vector<std::uint8_t> storage) {
  // The storage was taken by value, so on a failure it is freed here and does not go back to the
  // caller.
  if (auto failure = scale_failure(source, width, height)) return std::unexpected(scale_failure_text(*failure));
  try {
    // Every byte is written below: storage of the right size is used as it is.
    std::vector<std::uint8_t> pixels = std::move(storage);
    // A recycled buffer with enough capacity is not reallocated: for 1280 × 720 that is 3,686,400
    // bytes. Old contents may remain after this call, which is why both branches must fill the
    // whole buffer.
    pixels.resize(std::size_t{width} * height * 4);
    if (width == source.width && height == source.height) {
      internal::bgrx_to_rgba(source.bytes, pixels);
    } else {
      internal::area_resample_bgrx_to_rgba(source.bytes, source.width, source.height, width, height, pixels);
    }
    return pixels;
  } catch (const std::bad_alloc&) {
    return std::unexpected(scale_failure_text(ScaleFailure::NoBitmap));
  }
}

std::expected<CapturedFrame, CaptureError> grab_target_frame(const CaptureDesktop& desktop,
                                                             const ResolvedTarget& target,
                                                             std::vector<std::uint8_t> storage) {
  auto geometry = target_canvas_transform(desktop.windows, target);
  if (!geometry) return std::unexpected(geometry.error());
  const TargetGeometry& g = *geometry;
  // A side that rounds to 0 would be refused by scale_failure, so it is raised to 1: a source 2000
  // × 2 at scale 0.2 has a height of 0.4, which rounds to 0 and becomes 1.
  const std::uint32_t scaled_width = std::max<std::uint32_t>(internal::round_u32(g.source_pixel_width * g.scale), 1);
  const std::uint32_t scaled_height =
      std::max<std::uint32_t>(internal::round_u32(g.source_pixel_height * g.scale), 1);

  // The pixels are scaled (or read out) where the source keeps them.
  std::expected<std::vector<std::uint8_t>, std::string> scaled;
  // The pixels are only lent, so they are converted inside the callback and nothing keeps the view
  // afterwards. The callback serves one call: it moves the storage away, and a second call would
  // start from an empty buffer.
  auto read_out = [&](const platform::BgrxView& pixels) {
    scaled = scale_and_read_pixels(pixels, scaled_width, scaled_height, std::move(storage));
  };
  std::expected<void, platform::GrabFailure> grabbed;
  GrabSourceKind kind;
  if (const auto* monitor = std::get_if<platform::MonitorHandle>(&target.handle)) {
    kind = GrabSourceKind::Display;
    // The monitor is looked up again after the geometry was made; if it has gone in between, the
    // target counts as closed.
    const auto rect = monitor_bounds(desktop.windows, *monitor);
    if (!rect) return std::unexpected(CaptureError::target_closed());
    // The far edges come from the geometry's size, so the grabbed area agrees with the scaled size
    // worked out above. Adding in 64 bits keeps signs right on monitors left of the origin: left
    // -1920 with width 1920 gives right 0.
    const platform::ScreenRect area{rect->left, rect->top,
                                    static_cast<std::int32_t>(rect->left + std::int64_t{g.source_pixel_width}),
                                    static_cast<std::int32_t>(rect->top + std::int64_t{g.source_pixel_height})};
    grabbed = desktop.frames.lend_display(area, read_out);
  } else {
    kind = GrabSourceKind::Window;
    const auto window = std::get<platform::WindowHandle>(target.handle);
    if (!desktop.windows.window_exists(window)) return std::unexpected(CaptureError::target_closed());
    const auto x = static_cast<std::int32_t>(g.x);
    const auto y = static_cast<std::int32_t>(g.y);
    const platform::ScreenRect area{x, y, static_cast<std::int32_t>(x + std::int64_t{g.source_pixel_width}),
                                    static_cast<std::int32_t>(y + std::int64_t{g.source_pixel_height})};
    grabbed = desktop.frames.lend_window(window, area, read_out);
  }
  // This must come before the look at `scaled`, which starts out as a successful empty vector: if
  // the grab fails without calling read_out, `scaled` alone would look like a good result.
  if (!grabbed) return std::unexpected(CaptureError::message(grab_failure_text(kind, grabbed.error())));
  if (!scaled) return std::unexpected(CaptureError::message(scaled.error()));
  auto canvas = letterbox_frame(std::move(*scaled), scaled_width, scaled_height, target.canvas_width,
                                target.canvas_height, g.offset_x, g.offset_y);
  if (!canvas) return std::unexpected(CaptureError::message(canvas.error()));
  return CapturedFrame{std::move(*canvas), g, target.canvas_width, target.canvas_height};
}

}  // namespace larkpin::capture_backend
