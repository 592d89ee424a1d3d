#include "capture_backend/video/internal/nv12_rows_avx2.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LARKPIN_HAS_AVX2_PATH 1
#endif

namespace larkpin::capture_backend::nv12::avx2 {

#if defined(LARKPIN_HAS_AVX2_PATH)

// Everything up to the pop is built for AVX2, and it touches nothing but
// raw pointers and the formulas: no library code gets built for AVX2 here
// and then shared with processors that lack it. The formulas are included
// here, not with the headers above, so that this file's copy of them is
// built for AVX2 too.
#pragma GCC push_options
#pragma GCC target("avx2")

}  // namespace larkpin::capture_backend::nv12::avx2

#include "capture_backend/video/internal/nv12_formulas.h"

namespace larkpin::capture_backend::nv12::avx2 {

namespace {

using Lanes = short __attribute__((vector_size(32)));
using UnsignedLanes = unsigned short __attribute__((vector_size(32)));

// Sixteen RGBA pixels as three vectors of 16-bit channel values. AVX2 packs
// stay in their half: the lanes hold pixels 0-3 8-11 | 4-7 12-15, which
// keeps each 2 × 2 block's two columns side by side.
struct Channels {
  __m256i r, g, b;
};

inline Channels channels_of_16(const std::uint8_t* p) {
  const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  const __m256i byte = _mm256_set1_epi32(0xFF);
  auto channel = [&](int shift) {
    return _mm256_packs_epi32(_mm256_and_si256(_mm256_srli_epi32(lo, shift), byte),
                              _mm256_and_si256(_mm256_srli_epi32(hi, shift), byte));
  };
  return Channels{channel(0), channel(8), channel(16)};
}

inline __m256i luma_of_16(const Channels& c) {
  return __m256i(luma_of(UnsignedLanes(c.r), UnsignedLanes(c.g), UnsignedLanes(c.b)));
}

// The 16 blocks of 32 pixels of two rows, in the order the packs leave.
inline Lanes block_means(__m256i top_a, __m256i bottom_a, __m256i top_b, __m256i bottom_b) {
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i a = _mm256_madd_epi16(_mm256_add_epi16(top_a, bottom_a), ones);
  const __m256i b = _mm256_madd_epi16(_mm256_add_epi16(top_b, bottom_b), ones);
  return Lanes(_mm256_srli_epi16(_mm256_packs_epi32(a, b), 2));
}

std::size_t convert(const std::uint8_t* top, const std::uint8_t* bottom, std::size_t width, std::uint8_t* y_top,
                    std::uint8_t* y_bottom, std::uint8_t* uv) {
  // After the packs, 4-byte groups come as 0 2 4 6 | 1 3 5 7.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  auto store_in_order = [&](std::uint8_t* out, __m256i a, __m256i b) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permutevar8x32_epi32(_mm256_packus_epi16(a, b), order));
  };
  std::size_t x = 0;
  for (; x + 32 <= width; x += 32) {
    const Channels ta = channels_of_16(top + x * 4), tb = channels_of_16(top + x * 4 + 64);
    const Channels ba = channels_of_16(bottom + x * 4), bb = channels_of_16(bottom + x * 4 + 64);
    store_in_order(y_top + x, luma_of_16(ta), luma_of_16(tb));
    store_in_order(y_bottom + x, luma_of_16(ba), luma_of_16(bb));
    const Lanes r4 = block_means(ta.r, ba.r, tb.r, bb.r);
    const Lanes g4 = block_means(ta.g, ba.g, tb.g, bb.g);
    const Lanes b4 = block_means(ta.b, ba.b, tb.b, bb.b);
    const __m256i u = __m256i(chroma_u_of(r4, g4, b4));
    const __m256i v = __m256i(chroma_v_of(r4, g4, b4));
    store_in_order(uv + x, _mm256_unpacklo_epi16(u, v), _mm256_unpackhi_epi16(u, v));
  }
  return x;
}

}  // namespace

std::size_t convert_row_pair(const std::uint8_t* top, const std::uint8_t* bottom, std::size_t width,
                             std::uint8_t* y_top, std::uint8_t* y_bottom, std::uint8_t* uv) {
  return convert(top, bottom, width, y_top, y_bottom, uv);
}

#pragma GCC pop_options

#else

std::size_t convert_row_pair(const std::uint8_t*, const std::uint8_t*, std::size_t, std::uint8_t*, std::uint8_t*,
                             std::uint8_t*) {
  return 0;
}

#endif

}  // namespace larkpin::capture_backend::nv12::avx2
