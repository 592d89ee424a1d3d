/*
 * Hands the PNG bytes to the shared decoder and moves its pixels into a frame, turning a failure
 * into an InvalidScreenshot error.
 */
#include "device_capture/bridge/device_png.h"

#include "capture_backend/png_decoder.h"

namespace larkpin::device_capture {

DeviceResult<DeviceFrame> normalize_png_to_rgba(std::span<const std::uint8_t> png_bytes) {
  auto decoded = capture_backend::read_png_rgba(png_bytes);
  if (!decoded) {
    const capture_backend::PngReadFailure& failure = decoded.error();
    // Truncated data gets its fixed text even when the library supplied one.
    return std::unexpected(DeviceError::invalid_screenshot(
        failure.truncated ? "unexpected end of PNG data" : failure.library_text.value_or("unknown PNG error")));
  }
  DeviceFrame frame;
  frame.width = decoded->width;
  frame.height = decoded->height;
  frame.pixels = std::move(decoded->rgba);
  return frame;
}

}  // namespace larkpin::device_capture
