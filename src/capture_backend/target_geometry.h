#pragma once
// The canvas of a capture session and the mapping of a target's screen area
// onto it: the canvas fit, the target geometry recomputed at
// every use, point and rectangle mapping, containment and the letterbox.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "capture_backend/capture_desktop.h"
#include "capture_backend/capture_error.h"
#include "capture_records/asset.h"
#include "capture_records/enums.h"

namespace larkpin::capture_backend {

using capture_records::TargetKind;

// The canvas bound of every desktop capture.
inline constexpr std::uint32_t kCanvasMaxWidth = 1920;
inline constexpr std::uint32_t kCanvasMaxHeight = 1080;

struct CanvasSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const CanvasSize&) const = default;
};

// A window or a monitor, held by value: every use checks it again.
using TargetHandle = std::variant<platform::WindowHandle, platform::MonitorHandle>;

struct ResolvedTarget {
  TargetHandle handle;
  std::optional<std::uint32_t> process_id;  // window targets only; never 0
  std::uint32_t canvas_width = 0;
  std::uint32_t canvas_height = 0;
  TargetKind kind = TargetKind::Window;
};

struct TargetGeometry {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  std::uint32_t source_pixel_width = 0;
  std::uint32_t source_pixel_height = 0;
  double point_to_pixel_scale = 1.0;
  double scale = 0;
  double offset_x = 0;
  double offset_y = 0;
  std::uint32_t canvas_width = 0;
  std::uint32_t canvas_height = 0;
  TargetKind target_kind = TargetKind::Window;
  bool operator==(const TargetGeometry&) const = default;
};

// x, y, width, height in screen or canvas pixels.
struct FloatRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const FloatRect&) const = default;
};

struct CanvasPoint {
  double x = 0;
  double y = 0;
  bool operator==(const CanvasPoint&) const = default;
};

// The source size scaled into 1920 × 1080 without enlarging, sides rounded up.
std::expected<CanvasSize, CaptureError> fit_canvas_size(std::uint32_t width, std::uint32_t height);

// The geometry of the target's live bounds on its fixed canvas.
std::expected<TargetGeometry, CaptureError> target_canvas_transform(platform::WindowSystem& windows,
                                                                    const ResolvedTarget& target);

std::expected<CanvasPoint, CaptureError> map_point_to_canvas(platform::WindowSystem& windows,
                                                             const ResolvedTarget& target, double x, double y);
std::expected<FloatRect, std::string> map_rect_to_canvas(const TargetGeometry& geometry, const FloatRect& rect);

// All four edges count as inside; a failed geometry or a NaN gives false.
bool target_contains_point(platform::WindowSystem& windows, const ResolvedTarget& target, double x, double y);

// The RGBA frame placed at the rounded offsets on an opaque black canvas.
std::expected<std::vector<std::uint8_t>, std::string> letterbox_frame(std::span<const std::uint8_t> rgba,
                                                                      std::uint32_t width, std::uint32_t height,
                                                                      std::uint32_t canvas_width,
                                                                      std::uint32_t canvas_height, double offset_x,
                                                                      double offset_y);
// The same, reusing the frame's buffer when it covers the whole canvas.
std::expected<std::vector<std::uint8_t>, std::string> letterbox_frame(std::vector<std::uint8_t>&& rgba,
                                                                      std::uint32_t width, std::uint32_t height,
                                                                      std::uint32_t canvas_width,
                                                                      std::uint32_t canvas_height, double offset_x,
                                                                      double offset_y);

// What an asset's metadata record stores of a geometry (rotation 0).
capture_records::NativeCaptureMetadata capture_metadata(const TargetGeometry& geometry);

}  // namespace larkpin::capture_backend
