#pragma once
// The recorder's pixel work as it was before it was vectorised: plain scalar
// loops, kept only so the pixel benchmark can show the new code against it
// (and check that both give the same bytes).

#include <cstdint>
#include <span>
#include <vector>

#include "capture_backend/video/nv12.h"

namespace larkpin::bench::reference_pixels {

void bgrx_to_rgba_in_place(std::span<std::uint8_t> pixels);

std::vector<std::uint8_t> area_resample_bgrx_to_rgba(std::span<const std::uint8_t> source,
                                                     std::uint32_t source_width, std::uint32_t source_height,
                                                     std::uint32_t width, std::uint32_t height);

void rgba_to_nv12(std::span<const std::uint8_t> rgba, std::uint32_t canvas_width, std::uint32_t canvas_height,
                  capture_backend::VideoSize video, std::vector<std::uint8_t>& nv12);

}  // namespace larkpin::bench::reference_pixels
