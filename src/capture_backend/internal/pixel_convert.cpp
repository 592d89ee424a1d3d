#include "capture_backend/internal/pixel_convert.h"

#include <algorithm>
#include <cstring>

#include "capture_backend/internal/area_weights.h"
#include "capture_backend/internal/pixel_rows.h"

namespace larkpin::capture_backend::internal {

namespace {

// Output row y's source rows two by two (a lone last one with itself at
// weight 0). A row of weight 0 adds nothing and is left out.
void pair_source_rows(const std::uint8_t* source, std::size_t source_row, const AxisWeights& ys, std::size_t y,
                      std::vector<RowPair>& pairs) {
  pairs.clear();
  bool half_full = false;
  for (std::uint32_t k = 0; k < ys.count[y]; ++k) {
    const std::uint32_t w = ys.weights[y * ys.taps + k];
    if (w == 0) continue;
    const std::uint8_t* row = source + source_row * (ys.first[y] + k);
    if (half_full) {
      pairs.back().b = row;
      pairs.back().weights |= w << 16;
    } else {
      pairs.push_back(RowPair{row, row, w});
    }
    half_full = !half_full;
  }
}

// Separable: each output row first sums its source rows per byte (column
// sums), then each output pixel sums the columns it covers. With bounded
// weights every total fits 32 bits (4096 × 4096 × 255 + 2^23 < 2^32) and
// never exceeds 255 once rounded.
void resample_bounded(std::span<const std::uint8_t> source, std::uint32_t source_width, const AxisWeights& xs,
                      const AxisWeights& ys, std::span<const std::uint32_t> lanes, std::span<std::uint8_t> out) {
  const std::size_t source_row = std::size_t{source_width} * 4;
  const std::size_t out_row = xs.first.size() * 4;
  // Zero pixels past the source width for the taps beyond a pixel's count.
  std::vector<std::uint32_t> column_sums((std::size_t{source_width} + xs.taps) * 4, 0u);
  std::vector<RowPair> pairs;
  for (std::size_t y = 0; y < ys.first.size(); ++y) {
    pair_source_rows(source.data(), source_row, ys, y, pairs);
    weighted_column_sums(pairs, source_row, column_sums.data());
    resolve_columns(column_sums.data(), xs, lanes, out.data() + out_row * y);
  }
}

// Weights a steep shrink wrapped past 2^32 (see AxisWeights::bounded): the
// arithmetic as first written, wrapping where it wrapped, clamped at 255.
void resample_any_weights(std::span<const std::uint8_t> source, std::uint32_t source_width, const AxisWeights& xs,
                          const AxisWeights& ys, std::span<std::uint8_t> out) {
  const std::size_t width = xs.first.size();
  std::vector<std::uint32_t> column_sums(std::size_t{source_width} * 3);
  const std::size_t source_row = std::size_t{source_width} * 4;
  for (std::size_t y = 0; y < ys.first.size(); ++y) {
    std::fill(column_sums.begin(), column_sums.end(), 0u);
    for (std::uint32_t k = 0; k < ys.count[y]; ++k) {
      const std::uint32_t wy = ys.weights[y * ys.taps + k];
      const std::uint8_t* row = source.data() + source_row * (ys.first[y] + k);
      for (std::uint32_t x = 0; x < source_width; ++x) {
        column_sums[x * 3 + 0] += wy * row[x * 4 + 0];
        column_sums[x * 3 + 1] += wy * row[x * 4 + 1];
        column_sums[x * 3 + 2] += wy * row[x * 4 + 2];
      }
    }
    std::uint8_t* out_row = out.data() + width * 4 * y;
    for (std::size_t x = 0; x < width; ++x) {
      std::uint64_t b = 0, g = 0, r = 0;
      const std::uint32_t* w = xs.weights.data() + x * xs.taps;
      const std::uint32_t* sums = column_sums.data() + std::size_t{xs.first[x]} * 3;
      for (std::uint32_t k = 0; k < xs.count[x]; ++k) {
        b += std::uint64_t{w[k]} * sums[k * 3 + 0];
        g += std::uint64_t{w[k]} * sums[k * 3 + 1];
        r += std::uint64_t{w[k]} * sums[k * 3 + 2];
      }
      auto rounded = [](std::uint64_t total) {
        return static_cast<std::uint8_t>(std::min<std::uint64_t>((total + kAreaResolveHalf) >> kAreaResolveShift, 255));
      };
      out_row[x * 4 + 0] = rounded(r);
      out_row[x * 4 + 1] = rounded(g);
      out_row[x * 4 + 2] = rounded(b);
      out_row[x * 4 + 3] = 255;
    }
  }
}

// An exact halving of both sides, 4K to its 1080p canvas: every output pixel
// is a 2 × 2 box of weights 2048, (2048 × 2048 × sum + 2^23) >> 24, which is
// (sum + 2) >> 2.
void resample_halving(std::span<const std::uint8_t> source, std::uint32_t width, std::uint32_t height,
                      std::span<std::uint8_t> out) {
  const std::size_t source_row = std::size_t{width} * 8;
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* top = source.data() + source_row * 2 * y;
    halve_row_pair(top, top + source_row, width, out.data() + std::size_t{width} * 4 * y);
  }
}

// The weights of one size pair, the column weights also laid out for the
// vector loops.
struct ResamplePlan {
  std::uint32_t source_width = 0, source_height = 0, width = 0, height = 0;
  AxisWeights xs, ys;
  std::vector<std::uint32_t> lanes;
};

// The plan of the last size pair this thread resampled: a recorder resamples
// every picture of a clip with the same one, and making it costs a few per
// cent of a 1440p picture.
const ResamplePlan& plan_for(std::uint32_t source_width, std::uint32_t source_height, std::uint32_t width,
                             std::uint32_t height) {
  thread_local ResamplePlan last;
  if (last.source_width != source_width || last.source_height != source_height || last.width != width ||
      last.height != height) {
    ResamplePlan plan{source_width, source_height, width, height, area_axis_weights(source_width, width),
                      area_axis_weights(source_height, height), {}};
    plan.lanes = lane_weights(plan.xs);
    last = std::move(plan);
  }
  return last;
}

// Little-endian word 0xXXRRGGBB becomes 0xFFBBGGRR: bytes R G B 255. GCC
// vectorises the loops over it as they stand: masks and shifts, no shuffles.
inline std::uint32_t rgba_word(std::uint32_t bgrx) {
  return ((bgrx & 0xFFu) << 16) | (bgrx & 0xFF00u) | ((bgrx >> 16) & 0xFFu) | 0xFF000000u;
}

}  // namespace

void bgrx_to_rgba_in_place(std::span<std::uint8_t> pixels) {
  std::uint8_t* p = pixels.data();
  for (std::size_t k = 0; k < pixels.size() / 4; ++k) {
    std::uint32_t v;
    std::memcpy(&v, p + k * 4, 4);
    v = rgba_word(v);
    std::memcpy(p + k * 4, &v, 4);
  }
}

void bgrx_to_rgba(std::span<const std::uint8_t> source, std::span<std::uint8_t> out) {
  const std::uint8_t* __restrict in = source.data();
  std::uint8_t* __restrict to = out.data();
  for (std::size_t k = 0; k < source.size() / 4; ++k) {
    std::uint32_t v;
    std::memcpy(&v, in + k * 4, 4);
    v = rgba_word(v);
    std::memcpy(to + k * 4, &v, 4);
  }
}

void area_resample_bgrx_to_rgba(std::span<const std::uint8_t> source, std::uint32_t source_width,
                                std::uint32_t source_height, std::uint32_t width, std::uint32_t height,
                                std::span<std::uint8_t> out) {
  if (std::uint64_t{source_width} == 2 * std::uint64_t{width} &&
      std::uint64_t{source_height} == 2 * std::uint64_t{height}) {
    resample_halving(source, width, height, out);
    return;
  }
  const ResamplePlan& plan = plan_for(source_width, source_height, width, height);
  if (plan.xs.bounded && plan.ys.bounded) {
    resample_bounded(source, source_width, plan.xs, plan.ys, plan.lanes, out);
  } else {
    resample_any_weights(source, source_width, plan.xs, plan.ys, out);
  }
}

std::vector<std::uint8_t> area_resample_bgrx_to_rgba(std::span<const std::uint8_t> source,
                                                     std::uint32_t source_width, std::uint32_t source_height,
                                                     std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> out(std::size_t{width} * height * 4);
  area_resample_bgrx_to_rgba(source, source_width, source_height, width, height, out);
  return out;
}

}  // namespace larkpin::capture_backend::internal
