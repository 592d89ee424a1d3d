#pragma once
// The fixed coefficients of the NV12 conversion, written once for a single
// int and for GCC vectors of 16-bit lanes alike (their operators work lane
// by lane, scalars spread over every lane).
//
// In an unnamed namespace on purpose: the AVX2 loops include this header
// where everything is built for AVX2, the rest where nothing is, and each
// must get its own copy.

namespace larkpin::capture_backend::nv12 {
namespace {

// With r, g and b at most 255 the sum stays below 2^16 (60,324), so
// unsigned 16-bit lanes hold it; the 16 << 8 adds the 16 of limited range
// before the shift instead of after.
template <class V>
[[gnu::always_inline]] inline V luma_of(V r, V g, V b) {
  return (r * 47 + g * 157 + b * 16 + (128 + (16 << 8))) >> 8;
}

// With block means at most 255 every step stays within ±28,815, so signed
// 16-bit lanes hold it. Right shifts of negative values are arithmetic with
// GCC (C++20 made it so), which gives the rounding toward minus infinity the
// coefficients assume. The floor changes U only for pure yellow (-113).
template <class V>
[[gnu::always_inline]] inline V chroma_u_of(V r4, V g4, V b4) {
  const V u = (b4 * 112 - r4 * 26 - g4 * 87 + 128) >> 8;
  const V floor = V{} - 112;
  return (u > floor ? u : floor) + 128;
}

template <class V>
[[gnu::always_inline]] inline V chroma_v_of(V r4, V g4, V b4) {
  return ((r4 * 112 - g4 * 102 - b4 * 10 + 128) >> 8) + 128;
}

}  // namespace
}  // namespace larkpin::capture_backend::nv12
