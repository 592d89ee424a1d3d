#pragma once
// The AVX2 forms of the row loops of pixel_rows.h, for processors that
// have it. Each does the pixels it can in whole vectors and says how many;
// the caller finishes the row.

#include <cstddef>
#include <cstdint>
#include <span>

#include "capture_backend/internal/pixel_rows.h"

namespace larkpin::capture_backend::internal::avx2 {

// Bytes done.
std::size_t weighted_column_sums(std::span<const RowPair> pairs, std::size_t bytes, std::uint32_t* sums);
// Pixels done.
std::size_t resolve_columns(const std::uint32_t* sums, const AxisWeights& xs, const std::uint32_t* lanes,
                            std::uint8_t* out);
std::size_t halve_row_pair(const std::uint8_t* top, const std::uint8_t* bottom, std::size_t width,
                           std::uint8_t* out);

}  // namespace larkpin::capture_backend::internal::avx2
