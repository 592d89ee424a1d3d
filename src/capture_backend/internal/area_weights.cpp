/*
 * Works out, along one axis, which source pixels each output pixel covers and how much each
 * contributes. The first pass finds the widest span, which fixes the row length of the weight
 * table; the second computes the same spans again and fills the rows.
 */
#include "capture_backend/internal/area_weights.h"

#include <algorithm>
#include <cmath>

namespace larkpin::capture_backend::internal {

namespace {

struct Span {
  double begin;
  double end;
  std::uint32_t first;
  std::uint32_t count;
};

Span output_span(std::uint32_t source_size, double ratio, std::uint32_t i) {
  const double begin = i * ratio;
  const double end = std::min(static_cast<double>(source_size), (i + 1) * ratio);
  auto j0 = static_cast<std::uint32_t>(std::floor(begin));
  auto j1 = static_cast<std::uint32_t>(std::ceil(end));
  j0 = std::min(j0, source_size - 1);
  // Keeps at least one source index in the span, and none past the end, whatever the
  // floating-point rounding did. Shrinking 5 to 2, output 1 covers 2.5 to 5: first 2, count 3.
  j1 = std::clamp(j1, j0 + 1, source_size);
  return Span{begin, end, j0, j1 - j0};
}

}  // namespace

AxisWeights area_axis_weights(std::uint32_t source_size, std::uint32_t size) {
  AxisWeights a;
  a.first.resize(size);
  a.count.resize(size);
  const double ratio = static_cast<double>(source_size) / size;
  for (std::uint32_t i = 0; i < size; ++i) {
    const Span s = output_span(source_size, ratio, i);
    a.first[i] = s.first;
    a.count[i] = s.count;
    a.taps = std::max(a.taps, s.count);
  }
  a.weights.assign(std::size_t{size} * a.taps, 0);
  for (std::uint32_t i = 0; i < size; ++i) {
    const Span s = output_span(source_size, ratio, i);
    std::uint32_t* w = a.weights.data() + std::size_t{i} * a.taps;
    std::uint32_t sum = 0;
    std::uint32_t largest = 0;
    // For 5 to 2, output 0 overlaps 1, 1 and 0.5 of its 2.5 pixels: the weights round to 1638,
    // 1638 and 819, sum 4095, and the first takes the missing 1.
    for (std::uint32_t k = 0; k < s.count; ++k) {
      const std::uint32_t j = s.first + k;
      const double overlap = std::min<double>(j + 1, s.end) - std::max<double>(j, s.begin);
      w[k] = static_cast<std::uint32_t>(std::lround(std::max(overlap, 0.0) / (s.end - s.begin) * kAreaWeightOne));
      sum += w[k];
      if (w[k] > w[largest]) largest = k;
    }
    // Rounding may leave the sum off by a little; the largest weight absorbs it.
    w[largest] = w[largest] + kAreaWeightOne - sum;
    for (std::uint32_t k = 0; k < s.count; ++k) a.bounded = a.bounded && w[k] <= kAreaWeightOne;
  }
  return a;
}

}  // namespace larkpin::capture_backend::internal
