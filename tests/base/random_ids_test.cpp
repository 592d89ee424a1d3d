/*
 * Checks the shape of freshly made identifiers: a UUID with hyphens, and a token of two UUIDs run
 * together as 64 hex digits. Each test makes two values, stops if either is missing, checks the
 * version and variant digits through is_version_four and expects the two to differ.
 */
#include "base/random_ids.h"

#include <gtest/gtest.h>

#include <string_view>

#include "base/uuid_text.h"

namespace larkpin {
namespace {

// Version nibble 4 and variant bits 10 in the 32 hex digits of one UUID.
bool is_version_four(std::string_view digits) {
  // The length is tested first, which keeps indexes 12 and 16 in range.
  return digits.size() == 32 && digits[12] == '4' && std::string_view("89ab").find(digits[16]) != std::string_view::npos;
}

TEST(RandomIds, AUuidIsAHyphenatedLowerCaseVersionFourUuid) {
  auto a = random_uuid();
  auto b = random_uuid();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(hyphenated_lower_uuid(*a), *a);
  std::string digits;
  for (char c : *a)
    if (c != '-') digits += c;
  EXPECT_TRUE(is_version_four(digits)) << *a;
  EXPECT_NE(*a, *b);
}

TEST(RandomIds, ATokenIsTwoVersionFourUuidsInLowerCaseHex) {
  auto a = random_token();
  auto b = random_token();
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->size(), 64u);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos) << *a;
  EXPECT_TRUE(is_version_four(std::string_view(*a).substr(0, 32))) << *a;
  EXPECT_TRUE(is_version_four(std::string_view(*a).substr(32))) << *a;
  EXPECT_NE(*a, *b);
}

}  // namespace
}  // namespace larkpin
