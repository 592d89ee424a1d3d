#include "capture_backend/video/nv12.h"

#include <algorithm>

namespace larkpin::capture_backend {

namespace {

// Right shifts of negative ints are arithmetic with GCC (C++20 made it so),
// which gives the rounding toward minus infinity the coefficients assume.
inline std::uint8_t luma(int r, int g, int b) { return static_cast<std::uint8_t>(16 + ((47 * r + 157 * g + 16 * b + 128) >> 8)); }

inline std::uint8_t chroma_u(int r4, int g4, int b4) {
  return static_cast<std::uint8_t>(128 + std::max(-112, (112 * b4 - 26 * r4 - 87 * g4 + 128) >> 8));
}
inline std::uint8_t chroma_v(int r4, int g4, int b4) {
  return static_cast<std::uint8_t>(128 + ((112 * r4 - 102 * g4 - 10 * b4 + 128) >> 8));
}

}  // namespace

VideoSize even_video_size(std::uint32_t canvas_width, std::uint32_t canvas_height) {
  return VideoSize{(canvas_width + 1) & ~1u, (canvas_height + 1) & ~1u};
}

void rgba_to_nv12(std::span<const std::uint8_t> rgba, std::uint32_t canvas_width, std::uint32_t canvas_height,
                  VideoSize video, std::vector<std::uint8_t>& nv12) {
  const std::size_t W = video.width;
  const std::size_t H = video.height;
  const std::size_t w = std::min<std::size_t>(canvas_width, W);
  const std::size_t h = std::min<std::size_t>(canvas_height, H);
  const std::size_t stride = static_cast<std::size_t>(canvas_width) * 4;
  nv12.resize(nv12_buffer_bytes(video));
  std::uint8_t* const y_plane = nv12.data();
  std::uint8_t* const uv_plane = nv12.data() + W * H;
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
  if (full_h < h) {
    for (std::size_t x0 = 0; x0 < w; x0 += 2) edge_block(x0, full_h);
  }
}

}  // namespace larkpin::capture_backend
