#pragma once
// The resampler's weights along one axis: for each output index, the source
// indices it overlaps and the share of each, in 12-bit fixed point.

#include <cstdint>
#include <vector>

namespace larkpin::capture_backend::internal {

inline constexpr int kAreaWeightBits = 12;
inline constexpr std::uint32_t kAreaWeightOne = 1u << kAreaWeightBits;
// An output pixel's total carries the weights of both axes: it is rounded
// to nearest by 2^24.
inline constexpr int kAreaResolveShift = 2 * kAreaWeightBits;
inline constexpr std::uint32_t kAreaResolveHalf = 1u << (kAreaResolveShift - 1);

struct AxisWeights {
  // The most source indices any output index overlaps.
  std::uint32_t taps = 0;
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> count;
  // `taps` weights per output index, zero past its count. Each index's
  // weights sum to kAreaWeightOne modulo 2^32 (the largest absorbs rounding).
  std::vector<std::uint32_t> weights;
  // Every weight is at most kAreaWeightOne, so each index's weights really
  // sum to it. False only when so many tiny overlaps round up that the
  // largest weight, absorbing them, wraps below zero: a shrink of about a
  // hundred to one can do that.
  bool bounded = true;
};

AxisWeights area_axis_weights(std::uint32_t source_size, std::uint32_t size);

}  // namespace larkpin::capture_backend::internal
