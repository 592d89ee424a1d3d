// The resampler gives, byte for byte, what the area average written out
// plainly gives, in every vector form the machine has: over the canvas sizes
// the recorder meets, odd sizes, enlargements and the steep shrinks whose
// weights wrap. The read-out swaps red and blue at any length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "capture_backend/internal/pixel_convert.h"
#include "capture_backend/internal/vector_width.h"

namespace larkpin::capture_backend::internal {
namespace {

std::vector<std::uint8_t> random_bytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

// One axis: for output index i, the source indices [first, first + weights.size()).
struct PlainAxis {
  std::vector<std::uint32_t> first;
  std::vector<std::vector<std::uint32_t>> weights;
};

PlainAxis plain_axis(std::uint32_t source_size, std::uint32_t size) {
  PlainAxis a;
  const double ratio = static_cast<double>(source_size) / size;
  for (std::uint32_t i = 0; i < size; ++i) {
    const double begin = i * ratio;
    const double end = std::min(static_cast<double>(source_size), (i + 1) * ratio);
    const auto j0 = std::min(static_cast<std::uint32_t>(std::floor(begin)), source_size - 1);
    const auto j1 = std::clamp(static_cast<std::uint32_t>(std::ceil(end)), j0 + 1, source_size);
    std::vector<std::uint32_t> w;
    std::uint32_t sum = 0;
    std::size_t largest = 0;
    for (std::uint32_t j = j0; j < j1; ++j) {
      const double overlap = std::min<double>(j + 1, end) - std::max<double>(j, begin);
      w.push_back(static_cast<std::uint32_t>(std::lround(std::max(overlap, 0.0) / (end - begin) * 4096)));
      sum += w.back();
      if (w.back() > w[largest]) largest = w.size() - 1;
    }
    w[largest] = w[largest] + 4096 - sum;
    a.first.push_back(j0);
    a.weights.push_back(std::move(w));
  }
  return a;
}

// Column sums over the rows in 32 bits (wrapping as they may), then the
// columns in 64 bits, rounded by 2^24 and clamped at 255.
std::vector<std::uint8_t> plain_area_average(const std::vector<std::uint8_t>& bgrx, std::uint32_t sw,
                                             std::uint32_t sh, std::uint32_t w, std::uint32_t h) {
  const PlainAxis xs = plain_axis(sw, w);
  const PlainAxis ys = plain_axis(sh, h);
  std::vector<std::uint8_t> out(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) {
        std::uint64_t total = 0;
        for (std::size_t kx = 0; kx < xs.weights[x].size(); ++kx) {
          std::uint32_t column = 0;
          for (std::size_t ky = 0; ky < ys.weights[y].size(); ++ky) {
            const std::size_t sx = xs.first[x] + kx, sy = ys.first[y] + ky;
            column += ys.weights[y][ky] * bgrx[(sy * sw + sx) * 4 + c];
          }
          total += std::uint64_t{xs.weights[x][kx]} * column;
        }
        const auto value = std::min<std::uint64_t>((total + (1u << 23)) >> 24, 255);
        out[(std::size_t{y} * w + x) * 4 + (2 - c)] = static_cast<std::uint8_t>(value);
      }
      out[(std::size_t{y} * w + x) * 4 + 3] = 255;
    }
  }
  return out;
}

struct ResampleCase {
  std::uint32_t source_width, source_height, width, height;
};

const char* width_name(VectorWidth width) {
  switch (width) {
    case VectorWidth::None: return "Plain";
    case VectorWidth::Sse2: return "Sse2";
    case VectorWidth::Avx2: return "Avx2";
  }
  return "";
}

// Each vector form the machine has, and the plain loops of other machines.
class VectorForms : public testing::Test {
 protected:
  static std::vector<VectorWidth> widths_to_check() {
    std::vector<VectorWidth> widths;
    for (VectorWidth w : {VectorWidth::Avx2, VectorWidth::Sse2, VectorWidth::None}) {
      limit_vector_width(w);
      if (vector_width() == w) widths.push_back(w);
    }
    return widths;
  }
  void TearDown() override { limit_vector_width(VectorWidth::Avx2); }
};

class AreaResample : public VectorForms, public testing::WithParamInterface<ResampleCase> {};

std::string case_name(const testing::TestParamInfo<ResampleCase>& info) {
  const ResampleCase& c = info.param;
  return std::to_string(c.source_width) + "x" + std::to_string(c.source_height) + "_to_" + std::to_string(c.width) +
         "x" + std::to_string(c.height);
}

TEST_P(AreaResample, GivesThePlainAreaAverageOnEveryByte) {
  const ResampleCase c = GetParam();
  const auto source = random_bytes(std::size_t{c.source_width} * c.source_height * 4, c.source_width * 31 + c.width);
  const auto expected = plain_area_average(source, c.source_width, c.source_height, c.width, c.height);
  for (VectorWidth width : widths_to_check()) {
    SCOPED_TRACE(width_name(width));
    limit_vector_width(width);
    const auto fresh = area_resample_bgrx_to_rgba(source, c.source_width, c.source_height, c.width, c.height);
    // A kept buffer holds the last picture's bytes: every one is written again.
    std::vector<std::uint8_t> kept(expected.size(), 0xA5);
    area_resample_bgrx_to_rgba(source, c.source_width, c.source_height, c.width, c.height, kept);
    ASSERT_EQ(fresh.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(fresh[i], expected[i]) << "byte " << i << " (pixel " << i / 4 << ")";
      ASSERT_EQ(kept[i], expected[i]) << "kept buffer, byte " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, AreaResample,
    testing::Values(
        // 4K onto its canvas: an exact halving.
        ResampleCase{3840, 2160, 1920, 1080},
        // Halvings too narrow for a whole vector, and with an odd output.
        ResampleCase{2, 2, 1, 1}, ResampleCase{14, 6, 7, 3}, ResampleCase{38, 4, 19, 2},
        // 1440p onto the canvas: weights of 1024, 2048 and 3072.
        ResampleCase{2560, 1440, 1920, 1080},
        // An ultrawide window: three source pixels to most canvas pixels.
        ResampleCase{3440, 1440, 1920, 804},
        // Odd sizes either way.
        ResampleCase{1365, 767, 683, 384}, ResampleCase{1920, 1080, 1365, 767}, ResampleCase{7, 3, 3, 2},
        ResampleCase{1, 1, 1, 1},
        // Enlargements: a window shrunk after it was chosen fills its canvas.
        ResampleCase{640, 360, 1920, 1080}, ResampleCase{1, 1, 3, 2}, ResampleCase{500, 350, 1000, 700},
        // Shrinks by more than four: many taps a pixel.
        ResampleCase{3840, 2160, 320, 180}, ResampleCase{1920, 1080, 333, 187},
        // Steep shrinks (the preview of a long thin window): so many tiny
        // overlaps that their rounding wraps the largest weight past zero.
        ResampleCase{101, 7, 1, 3}, ResampleCase{7, 109, 3, 1}, ResampleCase{32767, 101, 320, 1}),
    case_name);

TEST(BgrxToRgba, SwapsRedAndBlueAndMakesEveryPixelOpaqueAtAnyLengthInPlaceOrNot) {
  for (std::size_t pixels = 0; pixels <= 37; ++pixels) {
    auto bytes = random_bytes(pixels * 4, static_cast<std::uint32_t>(pixels));
    auto expected = bytes;
    for (std::size_t p = 0; p < pixels; ++p) {
      std::swap(expected[p * 4], expected[p * 4 + 2]);
      expected[p * 4 + 3] = 255;
    }
    std::vector<std::uint8_t> copy(bytes.size(), 0x3C);
    bgrx_to_rgba(bytes, copy);
    ASSERT_EQ(copy, expected) << pixels << " pixels, copied";
    bgrx_to_rgba_in_place(bytes);
    ASSERT_EQ(bytes, expected) << pixels << " pixels";
  }
}

}  // namespace
}  // namespace larkpin::capture_backend::internal
