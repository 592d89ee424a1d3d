#pragma once
// Painting sensitive elements over on a captured frame before it is stored.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "capture_backend/frame_grab.h"
#include "capture_backend/target_geometry.h"
#include "capture_backend/ui_element.h"

namespace larkpin::capture_backend {

// Red 16, green 17, blue 20, opaque.
inline constexpr std::array<std::uint8_t, 4> kMaskColour = {0x10, 0x11, 0x14, 0xFF};

// Paints each sensitive element that has bounds, mapped with the frame's own
// geometry and clipped to the canvas; gives the number of painted rectangles.
// The same element given twice is painted and counted twice.
std::size_t mask_sensitive_elements(CapturedFrame& frame, std::span<const UiElement> elements);

// Paints every pixel the rectangle touches, even partly, inside the buffer.
void fill_canvas_rect(std::span<std::uint8_t> canvas, std::uint32_t canvas_width, std::uint32_t canvas_height,
                      const FloatRect& rect);

}  // namespace larkpin::capture_backend
