#pragma once
// Conversions that saturate the way the capture records expect: NaN
// gives 0, values beyond either end give that end.

#include <cmath>
#include <cstdint>
#include <limits>

namespace larkpin::capture_backend::internal {

inline std::uint32_t saturate_u32(double value) {
  if (std::isnan(value) || value <= 0) return 0;
  if (value >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

inline std::int32_t saturate_i32(double value) {
  if (std::isnan(value)) return 0;
  if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
}

// Rounds to nearest, halves away from zero, then saturates.
inline std::uint32_t round_u32(double value) { return saturate_u32(std::round(value)); }
inline std::int32_t round_i32(double value) { return saturate_i32(std::round(value)); }

}  // namespace larkpin::capture_backend::internal
