#include "capture_backend/video/internal/nv12_rows.h"

#include "capture_backend/internal/vector_width.h"
#include "capture_backend/video/internal/nv12_formulas.h"
#include "capture_backend/video/internal/nv12_rows_avx2.h"

namespace larkpin::capture_backend::nv12 {

void convert_row_pair(const std::uint8_t* top, const std::uint8_t* bottom, std::size_t width, std::uint8_t* y_top,
                      std::uint8_t* y_bottom, std::uint8_t* uv) {
  std::size_t x = 0;
  // Without AVX2 the plain loop, which GCC partly vectorises with SSE2: a
  // hand-written SSE2 loop gained a third on it, too little to keep a second
  // copy of the vector loop for the processors that lack AVX2.
  if (internal::vector_width() == internal::VectorWidth::Avx2) {
    x = avx2::convert_row_pair(top, bottom, width, y_top, y_bottom, uv);
  }
  for (; x < width; x += 2) {
    const std::uint8_t* a = top + x * 4;
    const std::uint8_t* b = bottom + x * 4;
    y_top[x] = static_cast<std::uint8_t>(luma_of<int>(a[0], a[1], a[2]));
    y_top[x + 1] = static_cast<std::uint8_t>(luma_of<int>(a[4], a[5], a[6]));
    y_bottom[x] = static_cast<std::uint8_t>(luma_of<int>(b[0], b[1], b[2]));
    y_bottom[x + 1] = static_cast<std::uint8_t>(luma_of<int>(b[4], b[5], b[6]));
    const int r4 = (a[0] + a[4] + b[0] + b[4]) >> 2;
    const int g4 = (a[1] + a[5] + b[1] + b[5]) >> 2;
    const int b4 = (a[2] + a[6] + b[2] + b[6]) >> 2;
    uv[x] = static_cast<std::uint8_t>(chroma_u_of(r4, g4, b4));
    uv[x + 1] = static_cast<std::uint8_t>(chroma_v_of(r4, g4, b4));
  }
}

}  // namespace larkpin::capture_backend::nv12
