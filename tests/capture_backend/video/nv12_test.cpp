// The fixed BT.709 coefficients on plain colours, and the black border an odd
// canvas gets on its even video picture.
#include <gtest/gtest.h>

#include <vector>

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

}  // namespace
}  // namespace larkpin::capture_backend
