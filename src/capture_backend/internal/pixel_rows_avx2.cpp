#include "capture_backend/internal/pixel_rows_avx2.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LARKPIN_HAS_AVX2_PATH 1
#endif

namespace larkpin::capture_backend::internal::avx2 {

#if defined(LARKPIN_HAS_AVX2_PATH)

// Only these functions are built for AVX2, and they touch nothing but raw
// pointers: no library code gets built for it and then shared with
// processors that lack it.
#define LARKPIN_AVX2 __attribute__((target("avx2")))

namespace {

LARKPIN_AVX2 inline __m256i swap_red_blue_16(__m256i v) {
  constexpr int kOrder = _MM_SHUFFLE(3, 0, 1, 2);
  return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(v, kOrder), kOrder);
}

LARKPIN_AVX2 inline __m256i opaque(__m256i v) {
  return _mm256_or_si256(v, _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
}

// 16 bytes of two rows zero-extended to 16 bits and interleaved, so that
// _mm256_madd_epi16 gives w_a × a + w_b × b in each 32-bit lane: bytes 0-3
// and 8-11 in `lo`, 4-7 and 12-15 in `hi` (AVX2 unpacks stay in their half).
LARKPIN_AVX2 std::size_t column_sums(const RowPair* pairs, std::size_t count, std::size_t bytes,
                                     std::uint32_t* sums) {
  std::size_t i = 0;
  for (; i + 16 <= bytes; i += 16) {
    __m256i lo = _mm256_setzero_si256();
    __m256i hi = _mm256_setzero_si256();
    for (std::size_t k = 0; k < count; ++k) {
      const __m256i w = _mm256_set1_epi32(static_cast<int>(pairs[k].weights));
      const __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs[k].a + i)));
      const __m256i b = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs[k].b + i)));
      lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), w));
      hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), w));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + i), _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + i + 8), _mm256_permute2x128_si256(lo, hi, 0x31));
  }
  return i;
}

// Two output pixels, B G R X each, one in each half. The products stay
// below 2^32 (the weights are bounded), so the low 32 bits are the product.
template <std::uint32_t kTaps>
LARKPIN_AVX2 inline __m256i resolve_pair(const std::uint32_t* sums, std::uint32_t first_a, std::uint32_t first_b,
                                         const std::uint32_t* lanes, std::uint32_t taps) {
  const std::uint32_t n = kTaps != 0 ? kTaps : taps;
  __m256i total = _mm256_set1_epi32(static_cast<int>(kAreaResolveHalf));
  for (std::uint32_t k = 0; k < n; ++k) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + (std::size_t{first_a} + k) * 4));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + (std::size_t{first_b} + k) * 4));
    const __m256i s = _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes + k * 8));
    total = _mm256_add_epi32(total, _mm256_mullo_epi32(s, w));
  }
  return _mm256_srli_epi32(total, kAreaResolveShift);
}

template <std::uint32_t kTaps>
LARKPIN_AVX2 std::size_t resolve(const std::uint32_t* sums, const std::uint32_t* first, std::size_t width,
                                 std::uint32_t taps, const std::uint32_t* lanes, std::uint8_t* out) {
  // Pixel order after the packs: 0 2 4 6 in the low half, 1 3 5 7 in the high.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  std::size_t x = 0;
  for (; x + 8 <= width; x += 8) {
    __m256i p[4];
    for (std::size_t j = 0; j < 4; ++j) {
      const std::size_t a = x + 2 * j;
      p[j] = resolve_pair<kTaps>(sums, first[a], first[a + 1], lanes + (a / 2) * taps * 8, taps);
    }
    // Every lane is at most 255 now.
    const __m256i lo = swap_red_blue_16(_mm256_packs_epi32(p[0], p[1]));
    const __m256i hi = swap_red_blue_16(_mm256_packs_epi32(p[2], p[3]));
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(lo, hi), order);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x * 4), opaque(bytes));
  }
  return x;
}

LARKPIN_AVX2 std::size_t halve(const std::uint8_t* top, const std::uint8_t* bottom, std::size_t width,
                               std::uint8_t* out) {
  // Each two neighbouring source pixels' bytes reordered R R G G B B X X,
  // so that one multiply-add by ones sums each channel of the pair.
  const __m256i pair_channels = _mm256_setr_epi8(2, 6, 1, 5, 0, 4, 3, 7, 10, 14, 9, 13, 8, 12, 11, 15,  //
                                                 2, 6, 1, 5, 0, 4, 3, 7, 10, 14, 9, 13, 8, 12, 11, 15);
  const __m256i ones = _mm256_set1_epi8(1);
  const __m256i two = _mm256_set1_epi16(2);
  auto pair_sums = [&](const std::uint8_t* row) LARKPIN_AVX2 {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
    return _mm256_maddubs_epi16(_mm256_shuffle_epi8(v, pair_channels), ones);
  };
  std::size_t x = 0;
  for (; x + 8 <= width; x += 8) {
    // Output pixels 0 1 | 2 3 from the first 32 bytes of each row, 4 5 | 6 7 from the next.
    const __m256i first = _mm256_add_epi16(pair_sums(top + x * 8), pair_sums(bottom + x * 8));
    const __m256i next = _mm256_add_epi16(pair_sums(top + x * 8 + 32), pair_sums(bottom + x * 8 + 32));
    const __m256i packed = _mm256_packus_epi16(_mm256_srli_epi16(_mm256_add_epi16(first, two), 2),
                                               _mm256_srli_epi16(_mm256_add_epi16(next, two), 2));
    // Pixels 0 1 4 5 | 2 3 6 7 in 64-bit pairs, put in order.
    const __m256i bytes = _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x * 4), opaque(bytes));
  }
  return x;
}

}  // namespace

std::size_t weighted_column_sums(std::span<const RowPair> pairs, std::size_t bytes, std::uint32_t* sums) {
  return column_sums(pairs.data(), pairs.size(), bytes, sums);
}

std::size_t resolve_columns(const std::uint32_t* sums, const AxisWeights& xs, const std::uint32_t* lanes,
                            std::uint8_t* out) {
  const std::uint32_t* first = xs.first.data();
  const std::size_t width = xs.first.size();
  switch (xs.taps) {
    case 1: return resolve<1>(sums, first, width, xs.taps, lanes, out);
    case 2: return resolve<2>(sums, first, width, xs.taps, lanes, out);
    case 3: return resolve<3>(sums, first, width, xs.taps, lanes, out);
    default: return resolve<0>(sums, first, width, xs.taps, lanes, out);
  }
}

std::size_t halve_row_pair(const std::uint8_t* top, const std::uint8_t* bottom, std::size_t width,
                           std::uint8_t* out) {
  return halve(top, bottom, width, out);
}

#else

std::size_t weighted_column_sums(std::span<const RowPair>, std::size_t, std::uint32_t*) { return 0; }
std::size_t resolve_columns(const std::uint32_t*, const AxisWeights&, const std::uint32_t*, std::uint8_t*) {
  return 0;
}
std::size_t halve_row_pair(const std::uint8_t*, const std::uint8_t*, std::size_t, std::uint8_t*) { return 0; }

#endif

}  // namespace larkpin::capture_backend::internal::avx2
