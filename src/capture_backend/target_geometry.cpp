/*
 * Works out where a window's or monitor's current screen rectangle lands on a fixed canvas, and
 * places frames on that canvas. target_canvas_transform asks the window system for the bounds at
 * each call, and point mapping and the containment test go through it, so they follow a target
 * that moves. map_rect_to_canvas and capture_metadata take a finished geometry instead, so several
 * results can rest on one reading of the bounds. letterbox_frame only places pixels and never
 * scales: the frame must already have its final size.
 */
#include "capture_backend/target_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "capture_backend/internal/numeric.h"
#include "capture_backend/window_lookup.h"

namespace larkpin::capture_backend {

namespace {

// Below 2^62 pixels, the byte count at 4 bytes per pixel still fits in 64 bits.
constexpr std::uint64_t kFrameAreaLimit = std::uint64_t{1} << 62;

// No value means that the target has no bounds to offer any more; target_canvas_transform reports
// that as a closed target. A window is checked for existence before its bounds are asked for.
std::optional<platform::ScreenRect> live_bounds(platform::WindowSystem& windows, const TargetHandle& handle) {
  if (const auto* monitor = std::get_if<platform::MonitorHandle>(&handle)) {
    return monitor_bounds(windows, *monitor);
  }
  const auto window = std::get<platform::WindowHandle>(handle);
  if (!windows.window_exists(window)) return std::nullopt;
  return window_bounds(windows, window);
}

// Geometries from target_canvas_transform carry a factor of 1, so this matters for one that a
// caller filled in. Zero, negative, infinite and NaN factors are refused.
std::expected<void, std::string> check_scale(const TargetGeometry& g) {
  if (!std::isfinite(g.point_to_pixel_scale) || !(g.point_to_pixel_scale > 0)) {
    return std::unexpected(std::string("point transform failed"));
  }
  return {};
}

// Screen to canvas: take off the target's origin, scale, then add the bar. For an 800 × 600 window
// at x = 100 on a 1920 × 1080 canvas, scale is 1.8 and offset_x is 240, so x = 150 maps to 1.8 ×
// 50 + 240 = 330.
double map_x(const TargetGeometry& g, double x) { return g.scale * (g.point_to_pixel_scale * (x - g.x)) + g.offset_x; }
double map_y(const TargetGeometry& g, double y) { return g.scale * (g.point_to_pixel_scale * (y - g.y)) + g.offset_y; }

std::uint32_t offset_pixels(double offset) {
  // Rounded to nearest and clamped to the unsigned 32-bit range; NaN is 0.
  return internal::round_u32(offset);
}

struct LetterboxPlan {
  std::uint32_t ox;
  std::uint32_t oy;
};

// Holds every check of both letterbox_frame overloads, and runs before a canvas is allocated or a
// row is copied.
std::expected<LetterboxPlan, std::string> plan_letterbox(std::size_t byte_length, std::uint32_t width,
                                                         std::uint32_t height, std::uint32_t canvas_width,
                                                         std::uint32_t canvas_height, double offset_x,
                                                         double offset_y) {
  // Two 32-bit sides cannot overflow 64 bits, but four times their product can, so the limit is
  // tested before the byte length.
  const std::uint64_t area = std::uint64_t{width} * height;
  if (area >= kFrameAreaLimit) return std::unexpected(std::string("source frame is too large"));
  if (byte_length != area * 4) return std::unexpected(std::string("source frame byte length is invalid"));
  if (std::uint64_t{canvas_width} * canvas_height >= kFrameAreaLimit) {
    return std::unexpected(std::string("canvas is too large"));
  }
  const std::uint32_t ox = offset_pixels(offset_x);
  const std::uint32_t oy = offset_pixels(offset_y);
  // A plain 32-bit sum would wrap for a huge offset and pass the test below: 4294967295 + 10 would
  // come out as 9.
  const auto saturating_add = [](std::uint32_t a, std::uint32_t b) {
    const std::uint64_t sum = std::uint64_t{a} + b;
    return sum > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                           : static_cast<std::uint32_t>(sum);
  };
  // A frame that sticks out is an error, not cropped; the row copies rely on this.
  if (saturating_add(ox, width) > canvas_width || saturating_add(oy, height) > canvas_height) {
    return std::unexpected(std::string("letterboxed frame exceeds canvas"));
  }
  return LetterboxPlan{ox, oy};
}

// Opaque black over [begin, end) of the canvas bytes (whole pixels).
void fill_black(std::uint8_t* begin, std::uint8_t* end) {
  static constexpr std::uint8_t kBlack[4] = {0, 0, 0, 255};
  // An empty range writes nothing, so a bar of zero size needs no special case.
  for (std::uint8_t* p = begin; p < end; p += 4) std::memcpy(p, kBlack, 4);
}

}  // namespace

std::expected<CanvasSize, CaptureError> fit_canvas_size(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return std::unexpected(CaptureError::message("invalid target dimensions"));
  const double w = width;
  const double h = height;
  // The tighter side decides: 3840 × 1080 gives min(0.5, 1.0) = 0.5 and a canvas of 1920 × 540.
  double scale = std::min(static_cast<double>(kCanvasMaxWidth) / w, static_cast<double>(kCanvasMaxHeight) / h);
  scale = std::min(scale, 1.0);
  // Rounding up keeps a very thin target from losing a side: 10000 × 1 still gets a height of 1.
  return CanvasSize{internal::saturate_u32(std::ceil(w * scale)), internal::saturate_u32(std::ceil(h * scale))};
}

std::expected<TargetGeometry, CaptureError> target_canvas_transform(platform::WindowSystem& windows,
                                                                    const ResolvedTarget& target) {
  const auto bounds = live_bounds(windows, target.handle);
  if (!bounds) return std::unexpected(CaptureError::target_closed());
  // A zero side would make the scale 0 and collapse the target to nothing.
  if (target.canvas_width == 0 || target.canvas_height == 0) {
    return std::unexpected(CaptureError::message("invalid canvas transform"));
  }
  const CanvasSize pixels = rect_pixel_size(*bounds);
  TargetGeometry g;
  g.x = bounds->left;
  g.y = bounds->top;
  g.width = pixels.width;
  g.height = pixels.height;
  g.source_pixel_width = pixels.width;
  g.source_pixel_height = pixels.height;
  // The bounds serve both as points and as source pixels here, so there is nothing to convert
  // between them.
  g.point_to_pixel_scale = 1.0;
  // The smaller ratio keeps the whole target visible in proportion. Unlike in fit_canvas_size
  // there is no cap at 1, because the canvas stays fixed while the target may shrink: 960 × 540 on
  // 1920 × 1080 gives 2.
  g.scale = std::min(static_cast<double>(target.canvas_width) / g.width,
                     static_cast<double>(target.canvas_height) / g.height);
  // What the scaled target leaves free is split evenly between the two sides.
  g.offset_x = (target.canvas_width - g.width * g.scale) / 2.0;
  g.offset_y = (target.canvas_height - g.height * g.scale) / 2.0;
  g.canvas_width = target.canvas_width;
  g.canvas_height = target.canvas_height;
  g.target_kind = target.kind;
  return g;
}

// The result is not clamped: a point outside the target can land on the bars or off the canvas.
std::expected<CanvasPoint, CaptureError> map_point_to_canvas(platform::WindowSystem& windows,
                                                             const ResolvedTarget& target, double x, double y) {
  auto g = target_canvas_transform(windows, target);
  if (!g) return std::unexpected(g.error());
  if (auto ok = check_scale(*g); !ok) return std::unexpected(CaptureError::message(ok.error()));
  return CanvasPoint{map_x(*g, x), map_y(*g, y)};
}

std::expected<FloatRect, std::string> map_rect_to_canvas(const TargetGeometry& g, const FloatRect& rect) {
  if (auto ok = check_scale(g); !ok) return std::unexpected(ok.error());
  // Both edges are mapped and the size is taken from their distance, so a negative width still
  // gives a proper rectangle: x = 10 with width −4 spans 6 to 10. Nothing is clipped to the canvas
  // here.
  const double left = map_x(g, rect.x);
  const double right = map_x(g, rect.x + rect.width);
  const double top = map_y(g, rect.y);
  const double bottom = map_y(g, rect.y + rect.height);
  // Raised to at least 1 the way f64::max does it: a NaN side becomes 1.
  const auto at_least_one = [](double side) { return side >= 1.0 ? side : 1.0; };
  return FloatRect{std::fmin(left, right), std::fmin(top, bottom), at_least_one(std::abs(right - left)),
                   at_least_one(std::abs(bottom - top))};
}

bool target_contains_point(platform::WindowSystem& windows, const ResolvedTarget& target, double x, double y) {
  const auto g = target_canvas_transform(windows, target);
  if (!g) return false;
  // Compared in screen coordinates, so the bars and the scale play no part.
  return x >= g->x && y >= g->y && x <= g->x + g->width && y <= g->y + g->height;
}

std::expected<std::vector<std::uint8_t>, std::string> letterbox_frame(std::span<const std::uint8_t> rgba,
                                                                      std::uint32_t width, std::uint32_t height,
                                                                      std::uint32_t canvas_width,
                                                                      std::uint32_t canvas_height, double offset_x,
                                                                      double offset_y) {
  const auto plan = plan_letterbox(rgba.size(), width, height, canvas_width, canvas_height, offset_x, offset_y);
  if (!plan) return std::unexpected(plan.error());
  const std::size_t canvas_row = std::size_t{canvas_width} * 4;
  const std::size_t source_row = std::size_t{width} * 4;
  // The vector starts as zeros, which is transparent black, so the bars still have to be painted
  // to become opaque.
  std::vector<std::uint8_t> canvas(canvas_row * canvas_height);
  std::uint8_t* base = canvas.data();
  // Each canvas byte is written once: bars black, the frame's rows copied.
  fill_black(base, base + canvas_row * plan->oy);
  for (std::uint32_t i = 0; i < height; ++i) {
    // With a 1440 × 1080 frame at offset 240 on a 1920 × 1080 canvas, each row is 960 black bytes,
    // 5760 frame bytes and 960 black bytes.
    std::uint8_t* row = base + canvas_row * (plan->oy + i);
    std::uint8_t* frame_begin = row + std::size_t{plan->ox} * 4;
    fill_black(row, frame_begin);
    // A frame of zero width may come with a null data pointer, which memcpy must not be given even
    // for zero bytes.
    if (source_row > 0) std::memcpy(frame_begin, rgba.data() + source_row * i, source_row);
    fill_black(frame_begin + source_row, row + canvas_row);
  }
  // Starts at the first row below the frame; the range is empty when the frame reaches the bottom.
  fill_black(base + canvas_row * (std::size_t{plan->oy} + height), base + canvas.size());
  return canvas;
}

std::expected<std::vector<std::uint8_t>, std::string> letterbox_frame(std::vector<std::uint8_t>&& rgba,
                                                                      std::uint32_t width, std::uint32_t height,
                                                                      std::uint32_t canvas_width,
                                                                      std::uint32_t canvas_height, double offset_x,
                                                                      double offset_y) {
  // Checked before the shortcut, so a full-size frame whose offset rounds to 1 or more is refused
  // rather than returned as if it lay at 0.
  const auto plan = plan_letterbox(rgba.size(), width, height, canvas_width, canvas_height, offset_x, offset_y);
  if (!plan) return std::unexpected(plan.error());
  // A frame that fills the canvas at (0, 0) is the canvas, byte for byte.
  if (width == canvas_width && height == canvas_height) return std::move(rgba);
  // The frame is only read on this path, and the caller's vector keeps its contents.
  return letterbox_frame(std::span<const std::uint8_t>(rgba), width, height, canvas_width, canvas_height, offset_x,
                         offset_y);
}

// Copies from the given geometry without asking the window system again, so the record describes
// the bounds that geometry was computed from. The braced lists are positional: their order must
// follow the fields of the record types.
capture_records::NativeCaptureMetadata capture_metadata(const TargetGeometry& g) {
  capture_records::NativeCaptureMetadata m;
  m.target_kind = g.target_kind;
  m.source_bounds_points = {g.x, g.y, g.width, g.height};
  m.source_pixel_size = {g.source_pixel_width, g.source_pixel_height};
  m.point_to_pixel_scale = g.point_to_pixel_scale;
  m.transform = {g.canvas_width, g.canvas_height, g.scale, g.offset_x, g.offset_y};
  m.rotation_degrees = 0;
  return m;
}

}  // namespace larkpin::capture_backend
