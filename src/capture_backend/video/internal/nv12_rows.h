#pragma once
// The NV12 conversion's loop over two rows of whole 2 × 2 blocks: in AVX2
// vectors where the processor has them (capture_backend/internal/
// vector_width.h), plain otherwise, with the bytes of nv12_formulas.h.

#include <cstddef>
#include <cstdint>

namespace larkpin::capture_backend::nv12 {

// The luma of two RGBA rows of `width` pixels (even) and the U V pair of
// each of their 2 × 2 blocks.
void convert_row_pair(const std::uint8_t* top, const std::uint8_t* bottom, std::size_t width, std::uint8_t* y_top,
                      std::uint8_t* y_bottom, std::uint8_t* uv);

}  // namespace larkpin::capture_backend::nv12
