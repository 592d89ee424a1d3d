#pragma once
// Pixel work behind the grab and the thumbnails: blue-green-red read-out to
// opaque RGBA, and the area-averaging resampler that stands in for GDI's
// HALFTONE stretch (every source pixel contributes to the canvas pixels it
// overlaps, by the overlapped area).

#include <cstdint>
#include <span>
#include <vector>

namespace larkpin::capture_backend::internal {

// In place: every 4-byte pixel B G R X becomes R G B 255.
void bgrx_to_rgba_in_place(std::span<std::uint8_t> pixels);
// The same from `source` into `out`, of the same size.
void bgrx_to_rgba(std::span<const std::uint8_t> source, std::span<std::uint8_t> out);

// Resamples a B G R X image to width × height, giving R G B 255 pixels.
// Both sizes must be non-zero and the source must hold its full size.
std::vector<std::uint8_t> area_resample_bgrx_to_rgba(std::span<const std::uint8_t> source,
                                                     std::uint32_t source_width, std::uint32_t source_height,
                                                     std::uint32_t width, std::uint32_t height);
// The same into `out`, which must hold width × height × 4 bytes: a caller
// that keeps its buffer from picture to picture allocates nothing.
void area_resample_bgrx_to_rgba(std::span<const std::uint8_t> source, std::uint32_t source_width,
                                std::uint32_t source_height, std::uint32_t width, std::uint32_t height,
                                std::span<std::uint8_t> out);

}  // namespace larkpin::capture_backend::internal
