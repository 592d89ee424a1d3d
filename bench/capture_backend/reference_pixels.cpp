/*
 * Scalar pixel conversions: a red and blue swap in place, an area-averaging resize that makes the
 * same swap, and a conversion from RGBA to NV12. The resize first builds a table of fixed-point
 * weights for each axis, then folds source rows into per-column sums and folds those sums across
 * into output pixels. The NV12 conversion reads pixels in 2 × 2 blocks, writing a luma byte for
 * each pixel and one U, V pair for each block. The functions share no state and can be called in
 * any order.
 */
#include "reference_pixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace larkpin::bench::reference_pixels {

namespace {

constexpr int kWeightBits = 12;
// 4096 stands for a weight of 1.0 on one axis. The resize multiplies a vertical by a horizontal
// weight, so its totals carry 24 fraction bits.
constexpr std::uint32_t kWeightOne = 1u << kWeightBits;

// For each output index, the source indices it covers and their weights
// (summing to kWeightOne).
struct AxisWeights {
  // Output index i reads source first[i] + k with weights[offset[i] + k], for k below count[i].
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> count;
  std::vector<std::uint32_t> offset;  // into weights
  std::vector<std::uint32_t> weights;
};

// Output i covers the source span from i × ratio to (i + 1) × ratio, and each source pixel weighs
// by its share of that span. From 3 to 2 the ratio is 1.5, so output 0 takes pixel 0 with 2731 and
// half of pixel 1 with 1365, together 4096. source_size must be at least 1, since source_size - 1
// is used as an index.
AxisWeights axis_weights(std::uint32_t source_size, std::uint32_t size) {
  AxisWeights a;
  a.first.resize(size);
  a.count.resize(size);
  a.offset.resize(size);
  const double ratio = static_cast<double>(source_size) / size;
  for (std::uint32_t i = 0; i < size; ++i) {
    const double begin = i * ratio;
    const double end = std::min(static_cast<double>(source_size), (i + 1) * ratio);
    auto j0 = static_cast<std::uint32_t>(std::floor(begin));
    auto j1 = static_cast<std::uint32_t>(std::ceil(end));
    // Floating-point products can land just past a boundary. The two clamps keep the range inside
    // the source and at least one pixel long, so weights[largest] below exists.
    j0 = std::min(j0, source_size - 1);
    j1 = std::clamp(j1, j0 + 1, source_size);
    const std::size_t start = a.weights.size();
    std::uint32_t sum = 0;
    std::size_t largest = start;
    for (std::uint32_t j = j0; j < j1; ++j) {
      const double overlap = std::min<double>(j + 1, end) - std::max<double>(j, begin);
      const auto w = static_cast<std::uint32_t>(std::lround(std::max(overlap, 0.0) / (end - begin) * kWeightOne));
      a.weights.push_back(w);
      sum += w;
      if (w > a.weights[largest]) largest = a.weights.size() - 1;
    }
    // Rounding may leave the sum off by a little; the largest weight absorbs it.
    a.weights[largest] = a.weights[largest] + kWeightOne - sum;
    a.first[i] = j0;
    a.count[i] = j1 - j0;
    a.offset[i] = static_cast<std::uint32_t>(start);
  }
  return a;
}

}  // namespace

// Works on whole 4-byte pixels; one to three bytes left at the end stay as they are. Bytes 10 20
// 30 00 (hex) load as 0x00302010 and are stored back as 30 20 10 FF.
void bgrx_to_rgba_in_place(std::span<std::uint8_t> pixels) {
  std::uint8_t* p = pixels.data();
  const std::size_t n = pixels.size() / 4;
  for (std::size_t k = 0; k < n; ++k) {
    std::uint32_t v;
    std::memcpy(&v, p + k * 4, 4);
    // Little-endian word 0xXXRRGGBB becomes 0xFFBBGGRR: bytes R G B 255.
    v = ((v & 0xFFu) << 16) | (v & 0xFF00u) | ((v >> 16) & 0xFFu) | 0xFF000000u;
    std::memcpy(p + k * 4, &v, 4);
  }
}

// source must hold source_height rows of source_width × 4 bytes with no padding between them,
// because rows are found by multiplication alone.
std::vector<std::uint8_t> area_resample_bgrx_to_rgba(std::span<const std::uint8_t> source,
                                                     std::uint32_t source_width, std::uint32_t source_height,
                                                     std::uint32_t width, std::uint32_t height) {
  const AxisWeights xs = axis_weights(source_width, width);
  const AxisWeights ys = axis_weights(source_height, height);
  std::vector<std::uint8_t> out(std::size_t{width} * height * 4);
  // Three sums per source column in B, G, R order; the fourth source byte is ignored. The buffer
  // is reused, so it has to be cleared for each output row.
  std::vector<std::uint32_t> column_sums(std::size_t{source_width} * 3);
  const std::size_t source_row = std::size_t{source_width} * 4;
  for (std::uint32_t y = 0; y < height; ++y) {
    std::fill(column_sums.begin(), column_sums.end(), 0u);
    for (std::uint32_t k = 0; k < ys.count[y]; ++k) {
      const std::uint32_t wy = ys.weights[ys.offset[y] + k];
      const std::uint8_t* row = source.data() + source_row * (ys.first[y] + k);
      for (std::uint32_t x = 0; x < source_width; ++x) {
        // The row weights add up to 4096, so a sum reaches at most 255 × 4096 = 1,044,480 and fits
        // 32 bits.
        column_sums[x * 3 + 0] += wy * row[x * 4 + 0];
        column_sums[x * 3 + 1] += wy * row[x * 4 + 1];
        column_sums[x * 3 + 2] += wy * row[x * 4 + 2];
      }
    }
    std::uint8_t* out_row = out.data() + std::size_t{width} * 4 * y;
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint64_t b = 0, g = 0, r = 0;
      const std::uint32_t* w = xs.weights.data() + xs.offset[x];
      const std::uint32_t* sums = column_sums.data() + std::size_t{xs.first[x]} * 3;
      for (std::uint32_t k = 0; k < xs.count[x]; ++k) {
        b += std::uint64_t{w[k]} * sums[k * 3 + 0];
        g += std::uint64_t{w[k]} * sums[k * 3 + 1];
        r += std::uint64_t{w[k]} * sums[k * 3 + 2];
      }
      constexpr int kShift = 2 * kWeightBits;
      // Half of the divisor, added before the shift so that the result rounds to nearest.
      constexpr std::uint64_t kHalf = std::uint64_t{1} << (kShift - 1);
      out_row[x * 4 + 0] = static_cast<std::uint8_t>(std::min<std::uint64_t>((r + kHalf) >> kShift, 255));
      out_row[x * 4 + 1] = static_cast<std::uint8_t>(std::min<std::uint64_t>((g + kHalf) >> kShift, 255));
      out_row[x * 4 + 2] = static_cast<std::uint8_t>(std::min<std::uint64_t>((b + kHalf) >> kShift, 255));
      out_row[x * 4 + 3] = 255;
    }
  }
  return out;
}

namespace {

// Right shifts of negative ints are arithmetic with GCC (C++20 made it so),
// which gives the rounding toward minus infinity the coefficients assume.
inline std::uint8_t luma(int r, int g, int b) { return static_cast<std::uint8_t>(16 + ((47 * r + 157 * g + 16 * b + 128) >> 8)); }

// The floor of -112 keeps U at 16 or above. Full yellow (255, 255, 0) gives -28687 >> 8 = -113,
// which would otherwise come out as 15.
inline std::uint8_t chroma_u(int r4, int g4, int b4) {
  return static_cast<std::uint8_t>(128 + std::max(-112, (112 * b4 - 26 * r4 - 87 * g4 + 128) >> 8));
}
inline std::uint8_t chroma_v(int r4, int g4, int b4) {
  return static_cast<std::uint8_t>(128 + ((112 * r4 - 102 * g4 - 10 * b4 + 128) >> 8));
}

}  // namespace

void rgba_to_nv12(std::span<const std::uint8_t> rgba, std::uint32_t canvas_width, std::uint32_t canvas_height,
                  capture_backend::VideoSize video, std::vector<std::uint8_t>& nv12) {
  const std::size_t W = video.width;
  const std::size_t H = video.height;
  // The canvas is placed at the top left without scaling: what exceeds the video is cropped, and
  // what it does not cover keeps the fill below.
  const std::size_t w = std::min<std::size_t>(canvas_width, W);
  const std::size_t h = std::min<std::size_t>(canvas_height, H);
  const std::size_t stride = static_cast<std::size_t>(canvas_width) * 4;
  nv12.resize(capture_backend::nv12_buffer_bytes(video));
  std::uint8_t* const y_plane = nv12.data();
  std::uint8_t* const uv_plane = nv12.data() + W * H;
  // Luma 16 with chroma 128 is black. Filling first also means that an rgba buffer too short for
  // the canvas yields a black frame.
  std::fill(y_plane, uv_plane, std::uint8_t{16});
  std::fill(uv_plane, nv12.data() + nv12.size(), std::uint8_t{128});
  if (rgba.size() < stride * canvas_height) return;

  // Two rows at a time, so every 2 × 2 block is read once for both planes.
  // Full blocks take the fast path; the odd last column or row the guarded one.
  const std::size_t full_w = w & ~std::size_t{1};
  const std::size_t full_h = h & ~std::size_t{1};
  for (std::size_t y0 = 0; y0 < full_h; y0 += 2) {
    const std::uint8_t* top = rgba.data() + y0 * stride;
    const std::uint8_t* bottom = top + stride;
    std::uint8_t* y_top = y_plane + y0 * W;
    std::uint8_t* y_bottom = y_top + W;
    // One chroma row serves two luma rows and is also W bytes long, as U and V alternate.
    std::uint8_t* uv = uv_plane + (y0 / 2) * W;
    for (std::size_t x0 = 0; x0 < full_w; x0 += 2) {
      const std::uint8_t* a = top + x0 * 4;
      const std::uint8_t* b = bottom + x0 * 4;
      y_top[x0] = luma(a[0], a[1], a[2]);
      y_top[x0 + 1] = luma(a[4], a[5], a[6]);
      y_bottom[x0] = luma(b[0], b[1], b[2]);
      y_bottom[x0 + 1] = luma(b[4], b[5], b[6]);
      const int r4 = (a[0] + a[4] + b[0] + b[4]) >> 2;
      const int g4 = (a[1] + a[5] + b[1] + b[5]) >> 2;
      const int b4 = (a[2] + a[6] + b[2] + b[6]) >> 2;
      uv[x0] = chroma_u(r4, g4, b4);
      uv[x0 + 1] = chroma_v(r4, g4, b4);
    }
  }
  // Pixels outside the copied area add nothing, yet the sums are still divided by four, so they
  // count as black in the block's chroma, matching their luma fill.
  auto edge_block = [&](std::size_t x0, std::size_t y0) {
    int r = 0, g = 0, b = 0;
    for (std::size_t y = y0; y < y0 + 2; ++y) {
      for (std::size_t x = x0; x < x0 + 2; ++x) {
        if (x >= w || y >= h) continue;
        const std::uint8_t* p = rgba.data() + y * stride + x * 4;
        y_plane[y * W + x] = luma(p[0], p[1], p[2]);
        r += p[0];
        g += p[1];
        b += p[2];
      }
    }
    std::uint8_t* uv = uv_plane + (y0 / 2) * W + x0;
    uv[0] = chroma_u(r >> 2, g >> 2, b >> 2);
    uv[1] = chroma_v(r >> 2, g >> 2, b >> 2);
  };
  if (full_w < w) {
    for (std::size_t y0 = 0; y0 < full_h; y0 += 2) edge_block(full_w, y0);
  }
  // This pass runs to w, not full_w, so it includes the corner. For 5 × 3 pixels the right edge
  // handles block (4, 0) and this one (0, 2), (2, 2) and (4, 2).
  if (full_h < h) {
    for (std::size_t x0 = 0; x0 < w; x0 += 2) edge_block(x0, full_h);
  }
}

}  // namespace larkpin::bench::reference_pixels
