/*
 * Pins down how format_f64 writes doubles, from two sides. A table of value and text pairs fixes
 * the exact layout, while a loop over generated bit patterns checks only that strtod recovers the
 * value, whatever the layout.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "json/number_format.h"

namespace larkpin::json {
namespace {

struct FloatCase {
  double value;
  const char* text;
};

class FloatText : public ::testing::TestWithParam<FloatCase> {};

TEST_P(FloatText, IsTheShortestRoundTripInTheStoredLayout) {
  EXPECT_EQ(format_f64(GetParam().value), GetParam().text);
}

// The rows straddle both switches to exponent form: 0.00001 stays positional but 1e-6 does not,
// and 1234567890123456.0 stays positional but 1e16 becomes "1e+16". Positive exponents carry a
// plus sign, and whole numbers in positional form keep ".0". The -0.0 row matters because ==
// treats both zeros as equal, so a numeric comparison would miss a lost sign.
INSTANTIATE_TEST_SUITE_P(
    Layout, FloatText,
    ::testing::Values(FloatCase{1.0, "1.0"}, FloatCase{0.1 + 0.2, "0.30000000000000004"}, FloatCase{1e16, "1e+16"},
                      FloatCase{1e-6, "1e-6"}, FloatCase{0.00001, "0.00001"}, FloatCase{0.00001234, "0.00001234"},
                      FloatCase{0.0, "0.0"}, FloatCase{-0.0, "-0.0"}, FloatCase{1920.0, "1920.0"},
                      FloatCase{12.34, "12.34"}, FloatCase{0.5, "0.5"}, FloatCase{-1.5, "-1.5"},
                      FloatCase{1.5e-7, "1.5e-7"}, FloatCase{1e21, "1e+21"}, FloatCase{123456789012345.0, "123456789012345.0"},
                      FloatCase{1234567890123456.0, "1234567890123456.0"}, FloatCase{1.7976931348623157e308, "1.7976931348623157e+308"},
                      FloatCase{5e-324, "5e-324"}, FloatCase{-2.5e20, "-2.5e+20"}));

TEST(FloatText, NonFiniteValuesAreNull) {
  EXPECT_EQ(format_f64(std::numeric_limits<double>::quiet_NaN()), "null");
  EXPECT_EQ(format_f64(std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(format_f64(-std::numeric_limits<double>::infinity()), "null");
}

TEST(FloatText, EveryTextReadsBackToTheSameValue) {
  // A spread of magnitudes and bit patterns: the text must be the exact value.
  std::uint64_t bits = 0x3ff0000000000001ULL;
  for (int k = 0; k < 2000; ++k) {
    // Unsigned overflow wraps modulo 2^64, so the sequence is identical on every run and a failure
    // can be reproduced.
    bits = bits * 6364136223846793005ULL + 1442695040888963407ULL;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) continue;
    std::string text = format_f64(value);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
  }
}

}  // namespace
}  // namespace larkpin::json
