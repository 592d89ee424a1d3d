#pragma once
// A decoded device screenshot and the geometry that puts it on a canvas: the
// canvas of a new device session, the fit of every later frame into it, and
// the quarter turns of simulator frames.

#include <cstdint>
#include <utility>
#include <vector>

#include "device_capture/bridge/device_error.h"

namespace larkpin::device_capture {

// RGBA, 8 bits a channel, rows top down, exactly width × height × 4 bytes.
struct DeviceFrame {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t rotation_degrees = 0;  // 0, 90, 180 or 270
};

struct FittedDeviceFrame {
  std::vector<std::uint8_t> pixels;  // the whole canvas
  double scale = 1.0;
  double offset_x = 0;  // unrounded
  double offset_y = 0;
  std::uint32_t width = 0;  // the canvas
  std::uint32_t height = 0;
};

struct CanvasDimensions {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const CanvasDimensions&) const = default;
};

// The frame inside 1920 × 1080, never enlarged, sides rounded up.
DeviceResult<CanvasDimensions> device_canvas_size(const DeviceFrame& frame);
// Scaled by the lesser ratio (enlarging too), centred on opaque black,
// sampled nearest-neighbour.
DeviceResult<FittedDeviceFrame> fit_device_frame(const DeviceFrame& frame, std::uint32_t canvas_width,
                                                 std::uint32_t canvas_height);
// 90: a quarter turn counter-clockwise; 180: a half turn; 270: clockwise.
// Any other angle, or a frame with a zero side, comes back unchanged.
DeviceFrame rotate_rgba_frame(DeviceFrame frame, std::uint16_t rotation_degrees);

}  // namespace larkpin::device_capture
