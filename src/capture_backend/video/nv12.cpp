#include "capture_backend/video/nv12.h"

#include <algorithm>

#include "capture_backend/video/internal/nv12_formulas.h"
#include "capture_backend/video/internal/nv12_rows.h"

namespace larkpin::capture_backend {

namespace {

// Black (luma 16, chroma 128) over what the frame leaves uncovered: the
// columns right of w and the rows below h of the luma plane, the chroma pairs
// right of and below the frame's blocks. The recorder reuses the buffer, so
// what it held before must not show through.
void fill_uncovered(std::uint8_t* y_plane, std::uint8_t* uv_plane, std::size_t W, std::size_t H, std::size_t w,
                    std::size_t h) {
  for (std::size_t y = 0; y < h; ++y) std::fill(y_plane + y * W + w, y_plane + (y + 1) * W, std::uint8_t{16});
  std::fill(y_plane + h * W, y_plane + H * W, std::uint8_t{16});
  const std::size_t chroma_w = std::min((w + 1) / 2 * 2, W);  // bytes: one U V pair per block
  const std::size_t chroma_h = std::min((h + 1) / 2, H / 2);
  for (std::size_t cy = 0; cy < chroma_h; ++cy) {
    std::fill(uv_plane + cy * W + chroma_w, uv_plane + (cy + 1) * W, std::uint8_t{128});
  }
  std::fill(uv_plane + chroma_h * W, uv_plane + H / 2 * W, std::uint8_t{128});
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
  if (rgba.size() < stride * canvas_height) {
    std::fill(y_plane, uv_plane, std::uint8_t{16});
    std::fill(uv_plane, nv12.data() + nv12.size(), std::uint8_t{128});
    return;
  }
  fill_uncovered(y_plane, uv_plane, W, H, w, h);

  // Two rows at a time, so every 2 × 2 block is read once for both planes.
  // Full blocks take the fast path; the odd last column or row the guarded one.
  const std::size_t full_w = w & ~std::size_t{1};
  const std::size_t full_h = h & ~std::size_t{1};
  for (std::size_t y0 = 0; y0 < full_h; y0 += 2) {
    const std::uint8_t* top = rgba.data() + y0 * stride;
    std::uint8_t* y_top = y_plane + y0 * W;
    nv12::convert_row_pair(top, top + stride, full_w, y_top, y_top + W, uv_plane + (y0 / 2) * W);
  }
  auto edge_block = [&](std::size_t x0, std::size_t y0) {
    int r = 0, g = 0, b = 0;
    for (std::size_t y = y0; y < y0 + 2; ++y) {
      for (std::size_t x = x0; x < x0 + 2; ++x) {
        if (x >= w || y >= h) continue;
        const std::uint8_t* p = rgba.data() + y * stride + x * 4;
        y_plane[y * W + x] = static_cast<std::uint8_t>(nv12::luma_of<int>(p[0], p[1], p[2]));
        r += p[0];
        g += p[1];
        b += p[2];
      }
    }
    std::uint8_t* uv = uv_plane + (y0 / 2) * W + x0;
    uv[0] = static_cast<std::uint8_t>(nv12::chroma_u_of(r >> 2, g >> 2, b >> 2));
    uv[1] = static_cast<std::uint8_t>(nv12::chroma_v_of(r >> 2, g >> 2, b >> 2));
  };
  if (full_w < w) {
    for (std::size_t y0 = 0; y0 < full_h; y0 += 2) edge_block(full_w, y0);
  }
  if (full_h < h) {
    for (std::size_t x0 = 0; x0 < w; x0 += 2) edge_block(x0, full_h);
  }
}

}  // namespace larkpin::capture_backend
