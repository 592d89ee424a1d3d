/*
 * Runs same_secret over a table of equal and unequal strings, covering differences at either end,
 * in length, in case and after a NUL byte.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/secret_compare.h"

namespace larkpin {
namespace {

using namespace std::string_literals;

TEST(SameSecret, HoldsOnlyForTheSameBytes) {
  const std::string token(64, 'a');
  struct Case {
    std::string a;
    std::string b;
    bool same;
  };
  // The s suffix keeps the bytes after the NUL; as plain literals, "a\0b" and "a\0c" would both
  // shrink to "a" and compare equal.
  const Case cases[] = {
      {token, token, true},
      {"", "", true},
      {"a\0b"s, "a\0b"s, true},
      {token, token.substr(0, 63) + "b", false},  // only the last byte differs
      {token, "b" + token.substr(1), false},      // only the first
      {"a\0b"s, "a\0c"s, false},                  // past an embedded NUL
      {token, token.substr(0, 63), false},        // a prefix
      {token, token + "a", false},
      {"", "a", false},
      {"tok", "TOK", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same_secret(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(same_secret(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
}

}  // namespace
}  // namespace larkpin
