#pragma once
// The row loops of the resampler, in the vectors of
// vector_width.h and plain for the pixels left over. Each gives exactly the
// bytes of the scalar arithmetic it stands for.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "capture_backend/internal/area_weights.h"
#include "capture_backend/internal/vector_width.h"

namespace larkpin::capture_backend::internal {

// Two source rows and their weights, a | b << 16 (each at most
// kAreaWeightOne); b is a again with weight 0 for an odd row out.
struct RowPair {
  const std::uint8_t* a;
  const std::uint8_t* b;
  std::uint32_t weights;
};

// sums[i] = Σ weight × row[i] over the rows of the pairs, for every byte
// i < bytes. The weights must sum to kAreaWeightOne: every sum stays below 2^20.
void weighted_column_sums(std::span<const RowPair> pairs, std::size_t bytes, std::uint32_t* sums);

// The column weights laid out for the vector loops: for every two output
// pixels and each tap, the first pixel's weight four times, then the
// second's (a lane per channel). An odd last pixel has none.
std::vector<std::uint32_t> lane_weights(const AxisWeights& xs);

// One output row from the column sums of its source rows (4 lanes a pixel,
// B G R X): pixel x is Σ_k weight(x, k) × sums pixel (first(x) + k), rounded
// by 2^24, as R G B 255. `sums` holds xs.taps zero pixels past the source
// width, and xs must be bounded: every total then fits 32 bits.
void resolve_columns(const std::uint32_t* sums, const AxisWeights& xs, std::span<const std::uint32_t> lanes,
                     std::uint8_t* out);

// Each output pixel the 2 × 2 box below it in two B G R X rows of 2 × width
// pixels, (sum + 2) >> 2 per channel, as R G B 255: what the weights of an
// exact halving (2048 each) give.
void halve_row_pair(const std::uint8_t* top, const std::uint8_t* bottom, std::size_t width, std::uint8_t* out);

}  // namespace larkpin::capture_backend::internal
