/*
 * Sizes a canvas for a frame, draws a frame onto a canvas and turns frames, all on packed RGBA
 * rows where pixel (x, y) starts at byte (y * width + x) * 4. The pixel loops index by the sides
 * alone, so a frame's buffer must match its width and height. Fitting reports its scale and
 * offsets unrounded, while the drawing itself uses rounded values.
 */
#include "device_capture/bridge/device_frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace larkpin::device_capture {

namespace {

constexpr const char* kInvalidDimensions = "invalid dimensions";

std::uint32_t clamp_to_u32(double value) {
  // Written as a negation so that NaN gives 0 as well. Both range tests must come before the cast,
  // which is undefined for a double outside the target's range.
  if (!(value > 0)) return 0;
  if (value >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(value);
}

// Halves away from zero, like std::round.
std::uint32_t round_to_u32(double value) { return clamp_to_u32(std::round(value)); }

}  // namespace

DeviceResult<CanvasDimensions> device_canvas_size(const DeviceFrame& frame) {
  if (frame.width == 0 || frame.height == 0) return std::unexpected(DeviceError::invalid_screenshot(kInvalidDimensions));
  const double w = frame.width, h = frame.height;
  // A 1441 x 2160 frame gives min(1.33, 0.5, 1) = 0.5, and its sides 720.5 and 1080 become a
  // canvas of 721 x 1080.
  const double s = std::min({1920.0 / w, 1080.0 / h, 1.0});
  return CanvasDimensions{clamp_to_u32(std::ceil(w * s)), clamp_to_u32(std::ceil(h * s))};
}

DeviceResult<FittedDeviceFrame> fit_device_frame(const DeviceFrame& frame, std::uint32_t cw, std::uint32_t ch) {
  const std::uint32_t fw = frame.width, fh = frame.height;
  if (cw == 0 || ch == 0 || fw == 0 || fh == 0)
    return std::unexpected(DeviceError::invalid_screenshot(kInvalidDimensions));
  // A 100 x 200 frame on a 400 x 400 canvas gives min(4, 2) = 2, a drawn size of 200 x 400 and
  // offsets of 100 and 0.
  const double s = std::min(static_cast<double>(cw) / fw, static_cast<double>(ch) / fh);
  // At least one pixel a side keeps a very thin frame visible and the divisions by dw and dh below
  // off zero.
  const std::uint64_t dw = std::max<std::uint32_t>(1, round_to_u32(fw * s));
  const std::uint64_t dh = std::max<std::uint32_t>(1, round_to_u32(fh * s));

  FittedDeviceFrame fitted;
  fitted.scale = s;
  fitted.offset_x = (cw - fw * s) / 2;
  fitted.offset_y = (ch - fh * s) / 2;
  fitted.width = cw;
  fitted.height = ch;
  const std::uint64_t column0 = round_to_u32(fitted.offset_x);
  const std::uint64_t row0 = round_to_u32(fitted.offset_y);

  fitted.pixels.resize(static_cast<std::size_t>(cw) * ch * 4);
  for (std::size_t i = 0; i < fitted.pixels.size(); i += 4) {
    fitted.pixels[i] = 0;
    fitted.pixels[i + 1] = 0;
    fitted.pixels[i + 2] = 0;
    fitted.pixels[i + 3] = 255;
  }
  for (std::uint64_t dy = 0; dy < dh; ++dy) {
    const std::uint64_t row = row0 + dy;
    // Start and size are rounded separately; this test, and its twin for columns, keeps writes
    // inside the canvas.
    if (row >= ch) continue;
    // As dy is below dh, the quotient stays below fh. With fh = 200 and dh = 400, target rows 0
    // and 1 both read source row 0.
    const std::uint64_t source_row = dy * fh / dh;
    const std::uint8_t* source = frame.pixels.data() + source_row * fw * 4;
    std::uint8_t* target = fitted.pixels.data() + row * cw * 4;
    for (std::uint64_t dx = 0; dx < dw; ++dx) {
      const std::uint64_t column = column0 + dx;
      if (column >= cw) continue;
      std::memcpy(target + column * 4, source + (dx * fw / dw) * 4, 4);
    }
  }
  return fitted;
}

DeviceFrame rotate_rgba_frame(DeviceFrame frame, std::uint16_t r) {
  const std::uint64_t w = frame.width, h = frame.height;
  if (w == 0 || h == 0 || (r != 90 && r != 180 && r != 270)) return frame;
  std::vector<std::uint8_t> turned(frame.pixels.size());
  // A quarter turn makes target rows h pixels long. With w = 3, h = 2 and r = 90, source pixel (2,
  // 0) lands at (0, 0) and (0, 0) at (0, 2). The frame's rotation_degrees is left as it came.
  const std::uint64_t out_width = r == 180 ? w : h;
  for (std::uint64_t y = 0; y < h; ++y) {
    for (std::uint64_t x = 0; x < w; ++x) {
      std::uint64_t tx = 0, ty = 0;
      if (r == 90) {
        tx = y;
        ty = w - 1 - x;
      } else if (r == 180) {
        tx = w - 1 - x;
        ty = h - 1 - y;
      } else {
        tx = h - 1 - y;
        ty = x;
      }
      std::memcpy(turned.data() + (ty * out_width + tx) * 4, frame.pixels.data() + (y * w + x) * 4, 4);
    }
  }
  frame.pixels = std::move(turned);
  if (r != 180) std::swap(frame.width, frame.height);
  return frame;
}

}  // namespace larkpin::device_capture
