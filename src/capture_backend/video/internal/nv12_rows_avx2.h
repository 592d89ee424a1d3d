#pragma once
// The AVX2 form of nv12::convert_row_pair, for processors that have it: it
// converts the pixels it can in whole vectors and says how many; the caller
// finishes the rows.

#include <cstddef>
#include <cstdint>

namespace larkpin::capture_backend::nv12::avx2 {

std::size_t convert_row_pair(const std::uint8_t* top, const std::uint8_t* bottom, std::size_t width,
                             std::uint8_t* y_top, std::uint8_t* y_bottom, std::uint8_t* uv);

}  // namespace larkpin::capture_backend::nv12::avx2
