/*
 * Turns source rows of B G R X bytes into R G B 255 output rows, by weighted area averaging or by
 * exact halving. In the weighted path the sums from weighted_column_sums go to resolve_columns,
 * together with the table lane_weights made from the same column weights; halve_row_pair needs
 * neither. Each row loop asks vector_width() which form to run, and that form handles whole
 * vectors and returns where it stopped. The scalar loop continues from that index, so it finishes
 * the remainder, or does the whole row when no vector form ran.
 */
#include "capture_backend/internal/pixel_rows.h"

#include "capture_backend/internal/pixel_rows_avx2.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace larkpin::capture_backend::internal {

namespace {

// The casts keep the low 8 bits without clamping, so r, g and b must already be at most 255.
void store_rgba(std::uint8_t* out, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  out[0] = static_cast<std::uint8_t>(r);
  out[1] = static_cast<std::uint8_t>(g);
  out[2] = static_cast<std::uint8_t>(b);
  out[3] = 255;
}

#if defined(__SSE2__)

// B G R X in the 16-bit lanes of each half to R G B X.
inline __m128i swap_red_blue_16(__m128i v) {
  // The arguments run from the highest lane down: lane 0 takes lane 2, lane 2 takes lane 0, and
  // lanes 1 and 3 stay.
  constexpr int kOrder = _MM_SHUFFLE(3, 0, 1, 2);
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, kOrder), kOrder);
}

inline __m128i opaque(__m128i v) { return _mm_or_si128(v, _mm_set1_epi32(static_cast<int>(0xFF000000u))); }

// Two rows at a time: their bytes interleaved as 16-bit lanes, so that
// _mm_madd_epi16 gives w_a × a + w_b × b in one 32-bit lane. The weights
// fit 16 signed bits, and so do the bytes.
inline void add_pair_sums(const RowPair& p, std::size_t i, __m128i s[4]) {
  const __m128i zero = _mm_setzero_si128();
  // Every 32-bit lane holds a's weight in its low half and b's in its high half, matching the a, b
  // order of the interleaved bytes below.
  const __m128i w = _mm_set1_epi32(static_cast<int>(p.weights));
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p.a + i));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p.b + i));
  const __m128i lo = _mm_unpacklo_epi8(a, b);
  const __m128i hi = _mm_unpackhi_epi8(a, b);
  // Widening lo and then hi keeps byte order: s[0] covers bytes 0-3, s[1] 4-7, s[2] 8-11 and s[3]
  // 12-15, so the sums can be stored without a shuffle.
  s[0] = _mm_add_epi32(s[0], _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), w));
  s[1] = _mm_add_epi32(s[1], _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), w));
  s[2] = _mm_add_epi32(s[2], _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), w));
  s[3] = _mm_add_epi32(s[3], _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), w));
}

std::size_t weighted_column_sums_sse2(std::span<const RowPair> pairs, std::size_t bytes, std::uint32_t* sums) {
  std::size_t i = 0;
  for (; i + 16 <= bytes; i += 16) {
    __m128i s[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    for (const RowPair& p : pairs) add_pair_sums(p, i, s);
    // There is one 32-bit sum per source byte, so byte index i is also the index into sums.
    for (std::size_t j = 0; j < 4; ++j) _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + i + j * 4), s[j]);
  }
  return i;
}

// The four lanes (B G R X) of one output pixel. _mm_mul_epu32 multiplies
// lanes 0 and 2; the products stay below 2^32 (the weights are bounded), so
// their upper halves stay zero and 32-bit adds sum them.
template <std::uint32_t kTaps>
inline __m128i resolve_pixel(const std::uint32_t* sums, const std::uint32_t* lanes, std::uint32_t taps) {
  // A non-zero kTaps fixes the loop count at compile time; 0 stands for a count known only at run
  // time.
  const std::uint32_t n = kTaps != 0 ? kTaps : taps;
  // Starting from half the divisor makes the final shift round to nearest instead of down.
  __m128i even = _mm_set1_epi32(static_cast<int>(kAreaResolveHalf));
  __m128i odd = even;
  for (std::uint32_t k = 0; k < n; ++k) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + k * 4));
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes + k * 8));
    even = _mm_add_epi32(even, _mm_mul_epu32(s, w));
    // The shift brings lanes 1 and 3 (G and X) to where the multiply reads. The weights need no
    // shift, since all four lanes of a pixel hold the same one.
    odd = _mm_add_epi32(odd, _mm_mul_epu32(_mm_srli_epi64(s, 32), w));
  }
  // B and R in lanes 0 and 2, G and X in the other's; lanes 1 and 3 held
  // only the half and are zero now.
  even = _mm_srli_epi32(even, kAreaResolveShift);
  odd = _mm_srli_epi32(odd, kAreaResolveShift);
  return _mm_or_si128(even, _mm_slli_epi64(odd, 32));
}

// Stepping by four pixels never reaches an odd last pixel, which has no entry in lanes: at width 5
// this does pixels 0-3 and returns 4.
template <std::uint32_t kTaps>
std::size_t resolve_columns_sse2(const std::uint32_t* sums, const AxisWeights& xs, const std::uint32_t* lanes,
                                 std::uint8_t* out) {
  const std::size_t width = xs.first.size();
  const std::uint32_t taps = xs.taps;
  std::size_t x = 0;
  for (; x + 4 <= width; x += 4) {
    __m128i p[4];
    for (std::size_t j = 0; j < 4; ++j) {
      // Each pair of pixels owns taps groups of 8 lanes, and the second pixel starts 4 lanes into
      // a group. With 3 taps, pixel 5 is the second of pair 2 and starts at 2 × 3 × 8 + 4 = 52;
      // its next tap is at 60.
      const std::uint32_t* w = lanes + ((x + j) / 2) * taps * 8 + ((x + j) % 2) * 4;
      p[j] = resolve_pixel<kTaps>(sums + std::size_t{xs.first[x + j]} * 4, w, taps);
    }
    // Every lane is at most 255 now.
    const __m128i lo = swap_red_blue_16(_mm_packs_epi32(p[0], p[1]));
    const __m128i hi = swap_red_blue_16(_mm_packs_epi32(p[2], p[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4), opaque(_mm_packus_epi16(lo, hi)));
  }
  return x;
}

std::size_t halve_row_pair_sse2(const std::uint8_t* top, const std::uint8_t* bottom, std::size_t width,
                                std::uint8_t* out) {
  // Four output pixels from 8 × 2 source pixels, summed in 16-bit lanes.
  const __m128i zero = _mm_setzero_si128();
  const __m128i two = _mm_set1_epi16(2);
  std::size_t x = 0;
  for (; x + 4 <= width; x += 4) {
    __m128i pairs[2];
    for (std::size_t j = 0; j < 2; ++j) {
      const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + x * 8 + j * 16));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + x * 8 + j * 16));
      // Source pixels 0 and 1, then 2 and 3, each summed over both rows.
      const __m128i p01 = _mm_add_epi16(_mm_unpacklo_epi8(t, zero), _mm_unpacklo_epi8(b, zero));
      const __m128i p23 = _mm_add_epi16(_mm_unpackhi_epi8(t, zero), _mm_unpackhi_epi8(b, zero));
      // The unpacks gather the left pixels (0 and 2) and the right ones (1 and 3), so this add
      // completes two boxes. The largest value, 4 × 255 + 2 = 1022, fits a 16-bit lane and shifts
      // down to 255.
      const __m128i box = _mm_add_epi16(_mm_unpacklo_epi64(p01, p23), _mm_unpackhi_epi64(p01, p23));
      pairs[j] = swap_red_blue_16(_mm_srli_epi16(_mm_add_epi16(box, two), 2));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4), opaque(_mm_packus_epi16(pairs[0], pairs[1])));
  }
  return x;
}

#endif

}  // namespace

// Overwrites sums[0] to sums[bytes - 1] and nothing beyond, so zero pixels a caller keeps behind
// the row survive from one output row to the next. With no pairs the sums are all 0.
void weighted_column_sums(std::span<const RowPair> pairs, std::size_t bytes, std::uint32_t* sums) {
  std::size_t i = 0;
  const VectorWidth width = vector_width();
  if (width == VectorWidth::Avx2) i = avx2::weighted_column_sums(pairs, bytes, sums);
#if defined(__SSE2__)
  if (width == VectorWidth::Sse2) i = weighted_column_sums_sse2(pairs, bytes, sums);
#endif
  for (; i < bytes; ++i) {
    std::uint32_t s = 0;
    // Weights 1024 and 3072 on bytes 100 and 200 give 102400 + 614400 = 716800, which is 175 ×
    // 4096; the division waits until the columns are weighted too.
    for (const RowPair& p : pairs) s += (p.weights & 0xFFFFu) * p.a[i] + (p.weights >> 16) * p.b[i];
    sums[i] = s;
  }
}

std::vector<std::uint32_t> lane_weights(const AxisWeights& xs) {
  // Fewer than two output pixels give an empty table, and resolve_columns then works from
  // xs.weights alone.
  const std::size_t pairs = xs.first.size() / 2;
  std::vector<std::uint32_t> lanes(pairs * xs.taps * 8);
  for (std::size_t x = 0; x < pairs * 2; ++x) {
    for (std::uint32_t k = 0; k < xs.taps; ++k) {
      std::uint32_t* lane = lanes.data() + ((x / 2) * xs.taps + k) * 8 + (x % 2) * 4;
      for (int c = 0; c < 4; ++c) lane[c] = xs.weights[x * xs.taps + k];
    }
  }
  return lanes;
}

void resolve_columns(const std::uint32_t* sums, const AxisWeights& xs, std::span<const std::uint32_t> lanes,
                     std::uint8_t* out) {
  std::size_t x = 0;
  const VectorWidth width = vector_width();
  if (width == VectorWidth::Avx2) x = avx2::resolve_columns(sums, xs, lanes.data(), out);
#if defined(__SSE2__)
  if (width == VectorWidth::Sse2) {
    // The tap count is the same for the whole row, so the choice of fixed-count loop is made once
    // here.
    switch (xs.taps) {
      case 1: x = resolve_columns_sse2<1>(sums, xs, lanes.data(), out); break;
      case 2: x = resolve_columns_sse2<2>(sums, xs, lanes.data(), out); break;
      case 3: x = resolve_columns_sse2<3>(sums, xs, lanes.data(), out); break;
      default: x = resolve_columns_sse2<0>(sums, xs, lanes.data(), out); break;
    }
  }
#endif
  for (; x < xs.first.size(); ++x) {
    const std::uint32_t* s = sums + std::size_t{xs.first[x]} * 4;
    const std::uint32_t* w = xs.weights.data() + x * xs.taps;
    std::uint32_t b = kAreaResolveHalf, g = kAreaResolveHalf, r = kAreaResolveHalf;
    // Runs over all taps, like the vector forms, not over the pixel's own count; near the right
    // edge it may therefore read the zero pixels behind the source width.
    for (std::uint32_t k = 0; k < xs.taps; ++k) {
      b += w[k] * s[k * 4 + 0];
      g += w[k] * s[k * 4 + 1];
      r += w[k] * s[k * 4 + 2];
    }
    store_rgba(out + x * 4, r >> kAreaResolveShift, g >> kAreaResolveShift, b >> kAreaResolveShift);
  }
}

void halve_row_pair(const std::uint8_t* top, const std::uint8_t* bottom, std::size_t width, std::uint8_t* out) {
  std::size_t x = 0;
  const VectorWidth vectors = vector_width();
  if (vectors == VectorWidth::Avx2) x = avx2::halve_row_pair(top, bottom, width, out);
#if defined(__SSE2__)
  if (vectors == VectorWidth::Sse2) x = halve_row_pair_sse2(top, bottom, width, out);
#endif
  for (; x < width; ++x) {
    const std::uint8_t* t = top + x * 8;
    const std::uint8_t* b = bottom + x * 8;
    // Channel c of the right-hand source pixel lies 4 bytes on. Bytes 10, 11, 12 and 12 sum to 45,
    // and (45 + 2) >> 2 is 11.
    auto box = [&](int c) { return (std::uint32_t{t[c]} + t[c + 4] + b[c] + b[c + 4] + 2) >> 2; };
    store_rgba(out + x * 4, box(2), box(1), box(0));
  }
}

}  // namespace larkpin::capture_backend::internal
