#pragma once
// Grabbing a target onto its canvas: the source at its full
// pixel size, scaled by the target geometry and centred on opaque black.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "capture_backend/capture_desktop.h"
#include "capture_backend/capture_error.h"
#include "capture_backend/target_geometry.h"
#include "platform/frame_source.h"

namespace larkpin::capture_backend {

struct CapturedFrame {
  // canvas_width × canvas_height RGBA pixels, rows top down, alpha 255.
  std::vector<std::uint8_t> pixels;
  TargetGeometry geometry;
  std::uint32_t canvas_width = 0;
  std::uint32_t canvas_height = 0;
};

// `storage` is memory to make the canvas in, whatever it holds (an earlier
// frame's pixels): when the frame fills its canvas, no buffer is made.
std::expected<CapturedFrame, CaptureError> grab_target_frame(const CaptureDesktop& desktop,
                                                             const ResolvedTarget& target,
                                                             std::vector<std::uint8_t> storage = {});

// The source read out as RGBA at width × height: a plain copy when the sizes
// are equal, an area-averaging stretch whenever either side differs.
std::expected<std::vector<std::uint8_t>, std::string> scale_and_read_pixels(platform::BgrxImage&& source,
                                                                            std::uint32_t width,
                                                                            std::uint32_t height);
// The same from lent pixels, read once straight into the result, which is
// made in `storage` (whatever it holds).
std::expected<std::vector<std::uint8_t>, std::string> scale_and_read_pixels(const platform::BgrxView& source,
                                                                            std::uint32_t width,
                                                                            std::uint32_t height,
                                                                            std::vector<std::uint8_t> storage = {});

// The grab failure texts of a display or a window source.
enum class GrabSourceKind { Display, Window };
std::string grab_failure_text(GrabSourceKind source, platform::GrabFailure failure);

}  // namespace larkpin::capture_backend
