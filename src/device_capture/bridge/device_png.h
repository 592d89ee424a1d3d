#pragma once
// normalize_png_to_rgba: the first image of a PNG as 8-bit RGBA, whatever
// its colour type and depth (palette, gray below 8 bits, transparency chunk,
// 16-bit samples), with rotation 0.

#include <cstdint>
#include <span>

#include "device_capture/bridge/device_frame.h"

namespace larkpin::device_capture {

DeviceResult<DeviceFrame> normalize_png_to_rgba(std::span<const std::uint8_t> png_bytes);

}  // namespace larkpin::device_capture
