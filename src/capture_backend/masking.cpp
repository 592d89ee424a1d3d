/*
 * Paints the mask colour over the canvas area of every sensitive element that has bounds and maps
 * onto the canvas. mask_sensitive_elements maps and clips each rectangle in floating point, then
 * fill_canvas_rect rounds it to whole pixels and writes them into the frame.
 */
#include "capture_backend/masking.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace larkpin::capture_backend {

namespace {

// Raised to at least 0 (a NaN counts as 0), then lowered to at most limit.
double clip(double value, double limit) {
  const double low = value >= 0 ? value : 0.0;
  return std::min(low, limit);
}

// The range checks come before the cast because converting a NaN or an out-of-range double to an
// integer is undefined; a NaN fails the first test and gives 0.
std::uint32_t pixel_edge(double value, std::uint32_t limit) {
  if (!(value > 0)) return 0;
  if (value >= limit) return limit;
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::size_t mask_sensitive_elements(CapturedFrame& frame, std::span<const UiElement> elements) {
  std::size_t painted = 0;
  const double width = frame.canvas_width;
  const double height = frame.canvas_height;
  for (const UiElement& element : elements) {
    if (!element.sensitive || !element.bounds) continue;
    const auto mapped = map_rect_to_canvas(frame.geometry, *element.bounds);
    if (!mapped) continue;
    const double left = clip(mapped->x, width);
    const double top = clip(mapped->y, height);
    const double right = clip(mapped->x + mapped->width, width);
    const double bottom = clip(mapped->y + mapped->height, height);
    // A rectangle wholly off the canvas collapses here: x -20 with width 15 clips to 0 and 0, so
    // it is neither painted nor counted.
    if (left < right && top < bottom) {
      fill_canvas_rect(frame.pixels, frame.canvas_width, frame.canvas_height,
                       FloatRect{left, top, right - left, bottom - top});
      ++painted;
    }
  }
  return painted;
}

void fill_canvas_rect(std::span<std::uint8_t> canvas, std::uint32_t canvas_width, std::uint32_t canvas_height,
                      const FloatRect& rect) {
  // Rounds outwards so that partly covered pixels are masked too: 10.4 to 12.2 becomes columns 10,
  // 11 and 12, with x1 = 13 exclusive.
  const std::uint32_t x0 = pixel_edge(std::floor(rect.x), canvas_width);
  const std::uint32_t y0 = pixel_edge(std::floor(rect.y), canvas_height);
  const std::uint32_t x1 = pixel_edge(std::ceil(rect.x + rect.width), canvas_width);
  const std::uint32_t y1 = pixel_edge(std::ceil(rect.y + rect.height), canvas_height);
  if (y0 >= y1 || x0 >= x1) return;
  for (std::uint32_t y = y0; y < y1; ++y) {
    for (std::uint32_t x = x0; x < x1; ++x) {
      const std::size_t offset = (std::size_t{y} * canvas_width + x) * 4;
      // Pixels that would end past the buffer are skipped, so a short canvas is not overrun.
      if (offset + 4 > canvas.size()) continue;
      std::memcpy(canvas.data() + offset, kMaskColour.data(), 4);
    }
  }
}

}  // namespace larkpin::capture_backend
