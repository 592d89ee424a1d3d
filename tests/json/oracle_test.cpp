// Cross-checks the codec against an independent JSON library on generated documents.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>

#include <cmath>

#include "json/json.h"

namespace larkpin::json {
namespace {

// Containers are drawn only at depths 0 to 3, since past that the draw stops at 4, so the
// recursion ends in scalars at depth 4. No case makes a float, which keeps the byte-for-byte
// comparison below free of number formatting choices.
Value random_value(std::mt19937_64& rng, int depth) {
  std::uniform_int_distribution<int> pick(0, depth > 3 ? 4 : 6);
  switch (pick(rng)) {
    case 0: return Value();
    case 1: return Value(rng() % 2 == 0);
    case 2: return Value::unsigned_integer(rng() >> (rng() % 64));
    // The shift leaves at most 2^62 - 1, so the result lies between -2^62 and -1: the negation
    // cannot overflow and zero never arises here.
    case 3: return Value::signed_integer(-static_cast<std::int64_t>(rng() >> 2) - 1);
    case 4: {
      static const char* pieces[] = {"a", "한", "\"", "\\", "\n", "\x01", "/", "☃", " ", "\xf0\x9f\x98\x80"};
      std::string s;
      for (int k = static_cast<int>(rng() % 6); k > 0; --k) s += pieces[rng() % 10];
      return Value(s);
    }
    case 5: {
      Array a;
      for (int k = static_cast<int>(rng() % 4); k > 0; --k) a.push_back(random_value(rng, depth + 1));
      return Value(a);
    }
    default: {
      Value o = Value::empty_object();
      for (int k = static_cast<int>(rng() % 4); k > 0; --k) {
        o.insert_sorted("k" + std::to_string(rng() % 7), random_value(rng, depth + 1));
      }
      return o;
    }
  }
}

TEST(JsonOracle, CompactTextMatchesAnIndependentWriterAndReadsBack) {
  std::mt19937_64 rng(7);
  for (int k = 0; k < 500; ++k) {
    Value value = random_value(rng, 0);
    std::string ours = to_compact_string(value);
    nlohmann::json theirs = nlohmann::json::parse(ours);
    // nlohmann::json keeps object members in a sorted map with one value for each key, so equal
    // text also shows that our keys were written sorted and without repeats.
    EXPECT_EQ(theirs.dump(), ours);
    auto back = parse_value(theirs.dump());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, value);
  }
}

TEST(JsonOracle, FloatsReadTheSameAsAnIndependentReader) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> spread(-1e6, 1e6);
  for (int k = 0; k < 500; ++k) {
    // The power of ten runs from -20 to 19, giving both tiny and huge magnitudes.
    double v = spread(rng) * std::pow(10.0, static_cast<int>(rng() % 40) - 20);
    std::string text = format_f64(v);
    auto ours = parse_value(text);
    ASSERT_TRUE(ours) << text;
    EXPECT_EQ(ours->as_number().as_f64(), nlohmann::json::parse(text).get<double>()) << text;
    EXPECT_EQ(ours->as_number().as_f64(), v) << text;
  }
}

}  // namespace
}  // namespace larkpin::json
