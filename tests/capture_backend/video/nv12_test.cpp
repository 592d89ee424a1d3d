// The fixed BT.709 coefficients on plain colours, the black border an odd
// canvas gets on its even video picture, and every byte of random frames
// against the rule written out plainly, in each vector form the machine has.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "capture_backend/internal/vector_width.h"
#include "capture_backend/video/nv12.h"

namespace larkpin::capture_backend {
namespace {

std::vector<std::uint8_t> solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = r;
    rgba[i + 1] = g;
    rgba[i + 2] = b;
    rgba[i + 3] = 255;
  }
  return rgba;
}

struct ColourCase {
  const char* name;
  std::uint8_t r, g, b;
  std::uint8_t y, u, v;
};

TEST(Nv12Conversion, PlainColoursGiveTheFixedLimitedRangeValues) {
  const ColourCase cases[] = {
      {"white", 255, 255, 255, 235, 127, 128}, {"black", 0, 0, 0, 16, 128, 128},
      {"red", 255, 0, 0, 63, 102, 240},        {"green", 0, 255, 0, 172, 41, 26},
      {"blue", 0, 0, 255, 32, 240, 118},       {"yellow", 255, 255, 0, 219, 16, 138},
      {"grey", 128, 128, 128, 126, 128, 128},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> nv12;
    rgba_to_nv12(solid(4, 4, c.r, c.g, c.b), 4, 4, VideoSize{4, 4}, nv12);
    ASSERT_EQ(nv12.size(), 24u) << c.name;
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(nv12[i], c.y) << c.name << " luma " << i;
    for (std::size_t i = 16; i < 24; i += 2) {
      EXPECT_EQ(nv12[i], c.u) << c.name << " U " << i;
      EXPECT_EQ(nv12[i + 1], c.v) << c.name << " V " << i;
    }
  }
}

TEST(Nv12Conversion, ChromaAveragesEachTwoByTwoBlockRoundingDown) {
  // One red and three black pixels: averages 63, 0, 0.
  std::vector<std::uint8_t> rgba = solid(2, 2, 0, 0, 0);
  rgba[0] = 255;
  std::vector<std::uint8_t> nv12;
  rgba_to_nv12(rgba, 2, 2, VideoSize{2, 2}, nv12);
  EXPECT_EQ(nv12[0], 63);
  EXPECT_EQ(nv12[1], 16);
  // U = 128 + ((−26 × 63 + 128) >> 8) = 128 − 6; V = 128 + ((112 × 63 + 128) >> 8) = 128 + 28.
  EXPECT_EQ(nv12[4], 122);
  EXPECT_EQ(nv12[5], 156);
}

TEST(Nv12Conversion, AnOddCanvasIsPaddedWithBlackAndItsEdgeChromaAveragesWithBlack) {
  EXPECT_EQ(even_video_size(1365, 767), (VideoSize{1366, 768}));
  EXPECT_EQ(even_video_size(1366, 768), (VideoSize{1366, 768}));
  const std::uint32_t w = 1365, h = 767;
  const VideoSize video = even_video_size(w, h);
  std::vector<std::uint8_t> nv12;
  rgba_to_nv12(solid(w, h, 255, 0, 0), w, h, video, nv12);
  ASSERT_EQ(nv12.size(), std::size_t{1366} * 768 * 3 / 2);
  const std::size_t W = video.width;
  for (std::size_t y = 0; y < h; ++y) {
    ASSERT_EQ(nv12[y * W + w - 1], 63) << y;
    ASSERT_EQ(nv12[y * W + w], 16) << "last column, row " << y;
  }
  for (std::size_t x = 0; x < W; ++x) ASSERT_EQ(nv12[(video.height - 1) * W + x], 16) << "last row, column " << x;
  const std::uint8_t* uv = nv12.data() + W * video.height;
  // Red blocks with R4 = a.
  auto u_red = [](int a) { return 128 + std::max(-112, (-26 * a + 128) >> 8); };
  auto v_red = [](int a) { return 128 + ((112 * a + 128) >> 8); };
  EXPECT_EQ(uv[0], 102);
  EXPECT_EQ(uv[1], 240);
  // The last column and row of blocks hold two red pixels (a = 127), the
  // corner block one (a = 63).
  const std::size_t last_pair = W - 2;
  const std::size_t last_row = (video.height / 2 - 1) * W;
  EXPECT_EQ(uv[last_pair], u_red(127));
  EXPECT_EQ(uv[last_pair + 1], v_red(127));
  EXPECT_EQ(uv[last_row], u_red(127));
  EXPECT_EQ(uv[last_row + 1], v_red(127));
  EXPECT_EQ(uv[last_row + last_pair], u_red(63));
  EXPECT_EQ(uv[last_row + last_pair + 1], v_red(63));
  EXPECT_EQ(u_red(127), 115);
  EXPECT_EQ(v_red(63), 156);
}

TEST(Nv12Conversion, MatchesTheBlockByBlockRuleOnEveryPixelOfAPattern) {
  // A pattern of changing colours over a small odd canvas, against the rule
  // written out pixel by pixel.
  const std::uint32_t w = 7, h = 5;
  const VideoSize video = even_video_size(w, h);
  std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>((i * 37 + 11) % 256);
  std::vector<std::uint8_t> nv12;
  rgba_to_nv12(rgba, w, h, video, nv12);
  const std::size_t W = video.width, H = video.height;
  for (std::size_t y = 0; y < H; ++y) {
    for (std::size_t x = 0; x < W; ++x) {
      int expected = 16;
      if (x < w && y < h) {
        const std::uint8_t* p = &rgba[(y * w + x) * 4];
        expected = 16 + ((47 * p[0] + 157 * p[1] + 16 * p[2] + 128) >> 8);
      }
      ASSERT_EQ(nv12[y * W + x], expected) << x << "," << y;
    }
  }
  for (std::size_t cy = 0; cy < H / 2; ++cy) {
    for (std::size_t cx = 0; cx < W / 2; ++cx) {
      int r = 0, g = 0, b = 0;
      for (std::size_t y = 2 * cy; y < 2 * cy + 2; ++y) {
        for (std::size_t x = 2 * cx; x < 2 * cx + 2; ++x) {
          if (x >= w || y >= h) continue;
          const std::uint8_t* p = &rgba[(y * w + x) * 4];
          r += p[0];
          g += p[1];
          b += p[2];
        }
      }
      r /= 4;
      g /= 4;
      b /= 4;
      const int u = 128 + std::max(-112, (112 * b - 26 * r - 87 * g + 128) >> 8);
      const int v = 128 + ((112 * r - 102 * g - 10 * b + 128) >> 8);
      ASSERT_EQ(nv12[W * H + cy * W + 2 * cx], u) << cx << "," << cy;
      ASSERT_EQ(nv12[W * H + cy * W + 2 * cx + 1], v) << cx << "," << cy;
    }
  }
}

// The rule step by step: the buffer filled with 128 and its luma part with
// 16, then each pixel's luma and each block's chroma over what lies inside.
std::vector<std::uint8_t> plain_nv12(const std::vector<std::uint8_t>& rgba, std::size_t w, std::size_t h,
                                     VideoSize video) {
  const std::size_t W = video.width, H = video.height;
  std::vector<std::uint8_t> out(W * H * 3 / 2, 128);
  std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(W * H), 16);
  auto pixel = [&](std::size_t x, std::size_t y) { return &rgba[(y * w + x) * 4]; };
  for (std::size_t y = 0; y < std::min(h, H); ++y) {
    for (std::size_t x = 0; x < std::min(w, W); ++x) {
      const std::uint8_t* p = pixel(x, y);
      out[y * W + x] = static_cast<std::uint8_t>(16 + ((47 * p[0] + 157 * p[1] + 16 * p[2] + 128) >> 8));
    }
  }
  for (std::size_t cy = 0; cy < H / 2; ++cy) {
    for (std::size_t cx = 0; cx < W / 2; ++cx) {
      int sum[3] = {0, 0, 0};
      for (std::size_t y = 2 * cy; y < 2 * cy + 2; ++y) {
        for (std::size_t x = 2 * cx; x < 2 * cx + 2; ++x) {
          if (x >= std::min(w, W) || y >= std::min(h, H)) continue;
          for (int c = 0; c < 3; ++c) sum[c] += pixel(x, y)[c];
        }
      }
      const int r = sum[0] / 4, g = sum[1] / 4, b = sum[2] / 4;
      // Floor division by 256, as the arithmetic shift gives.
      auto floor_256 = [](int v) { return v >= 0 ? v / 256 : -((-v + 255) / 256); };
      out[W * H + cy * W + 2 * cx] = static_cast<std::uint8_t>(128 + std::max(-112, floor_256(112 * b - 26 * r - 87 * g + 128)));
      out[W * H + cy * W + 2 * cx + 1] = static_cast<std::uint8_t>(128 + floor_256(112 * r - 102 * g - 10 * b + 128));
    }
  }
  return out;
}

std::vector<internal::VectorWidth> vector_widths_to_check() {
  std::vector<internal::VectorWidth> widths;
  for (auto w : {internal::VectorWidth::Avx2, internal::VectorWidth::Sse2, internal::VectorWidth::None}) {
    internal::limit_vector_width(w);
    if (internal::vector_width() == w) widths.push_back(w);
  }
  return widths;
}

struct FrameCase {
  std::uint32_t canvas_width, canvas_height;
  VideoSize video;
};

class Nv12OfRandomFrames : public testing::TestWithParam<FrameCase> {
 protected:
  void TearDown() override { internal::limit_vector_width(internal::VectorWidth::Avx2); }
};

TEST_P(Nv12OfRandomFrames, EveryByteFollowsTheRuleInAFreshOrAKeptBuffer) {
  const FrameCase c = GetParam();
  std::mt19937 random(c.canvas_width * 7919u + c.canvas_height);
  // Any bytes, then only 0 and 255: saturated colours, whose blocks reach
  // the ends of every range (pure yellow's U is the one the max clamps).
  for (const bool saturated : {false, true}) {
    std::vector<std::uint8_t> rgba(std::size_t{c.canvas_width} * c.canvas_height * 4);
    for (auto& byte : rgba) byte = static_cast<std::uint8_t>(saturated ? (random() % 2) * 255 : random());
    const auto expected = plain_nv12(rgba, c.canvas_width, c.canvas_height, c.video);
    for (const auto width : vector_widths_to_check()) {
      internal::limit_vector_width(width);
      SCOPED_TRACE(std::string(saturated ? "saturated" : "any bytes") + ", vector width " +
                   std::to_string(static_cast<int>(width)));
      std::vector<std::uint8_t> fresh;
      rgba_to_nv12(rgba, c.canvas_width, c.canvas_height, c.video, fresh);
      // The recorder converts into the buffer of two pictures ago.
      std::vector<std::uint8_t> kept(expected.size(), 0x5A);
      rgba_to_nv12(rgba, c.canvas_width, c.canvas_height, c.video, kept);
      ASSERT_EQ(fresh.size(), expected.size());
      ASSERT_EQ(kept.size(), expected.size());
      for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(fresh[i], expected[i]) << "byte " << i;
        ASSERT_EQ(kept[i], expected[i]) << "kept buffer, byte " << i;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, Nv12OfRandomFrames,
    testing::Values(
        FrameCase{1920, 1080, {1920, 1080}},
        // Odd canvases on their even pictures.
        FrameCase{1365, 767, {1366, 768}}, FrameCase{1, 1, {2, 2}}, FrameCase{7, 5, {8, 6}},
        // Rows of a whole wide vector, a narrow one and pairs left over.
        FrameCase{62, 2, {62, 2}}, FrameCase{33, 17, {34, 18}},
        // A picture larger than the frame by more than a column and a row,
        // and one smaller (the frame is cut).
        FrameCase{1366, 768, {1370, 772}}, FrameCase{20, 10, {16, 8}}),
    [](const testing::TestParamInfo<FrameCase>& info) {
      const FrameCase& c = info.param;
      return std::to_string(c.canvas_width) + "x" + std::to_string(c.canvas_height) + "_on_" +
             std::to_string(c.video.width) + "x" + std::to_string(c.video.height);
    });

TEST(Nv12Conversion, AFrameShorterThanItsSizeGivesABlackPictureEvenInAKeptBuffer) {
  std::vector<std::uint8_t> nv12(24, 0x5A);
  rgba_to_nv12(std::vector<std::uint8_t>(4 * 4 * 4 - 1, 255), 4, 4, VideoSize{4, 4}, nv12);
  ASSERT_EQ(nv12.size(), 24u);
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(nv12[i], 16) << i;
  for (std::size_t i = 16; i < 24; ++i) EXPECT_EQ(nv12[i], 128) << i;
}

}  // namespace
}  // namespace larkpin::capture_backend
