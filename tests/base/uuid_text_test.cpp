/*
 * Checks that is_uuid_text accepts the hyphenated, upper-case, unhyphenated, braced and urn:uuid:
 * forms, which hyphenated_lower_uuid brings to one lower-case hyphenated spelling, and that near
 * misses are refused.
 */
#include <gtest/gtest.h>

#include "base/uuid_text.h"

namespace larkpin {
namespace {

TEST(UuidText, AcceptsTheUsualUuidForms) {
  const std::string lower = "5f0c8a7e-3b2d-4c1a-9e8f-0123456789ab";
  for (std::string text : {lower, std::string("5F0C8A7E-3B2D-4C1A-9E8F-0123456789AB"),
                           std::string("5f0c8a7e3b2d4c1a9e8f0123456789ab"), "{" + lower + "}", "urn:uuid:" + lower}) {
    EXPECT_TRUE(is_uuid_text(text)) << text;
    EXPECT_EQ(hyphenated_lower_uuid(text), lower) << text;
  }
  // The third text is one digit short, and the last ends in g, which is no hex digit.
  for (const char* text : {"", "not-a-uuid", "5f0c8a7e-3b2d-4c1a-9e8f-0123456789a", "5f0c8a7e_3b2d_4c1a_9e8f_0123456789ab",
                           "{5f0c8a7e-3b2d-4c1a-9e8f-0123456789ab", "../5f0c8a7e-3b2d-4c1a-9e8f-0123456789",
                           "5f0c8a7e-3b2d-4c1a-9e8f-0123456789ag"}) {
    EXPECT_FALSE(is_uuid_text(text)) << text;
  }
}

}  // namespace
}  // namespace larkpin
