// The main of a test program whose tests all run where openat2 answers EPERM.
#include <gtest/gtest.h>

#include "support/openat2_refusal.h"

namespace {

// Set up once before the first test, so that a listing of the tests runs unfiltered.
class Openat2Refused : public ::testing::Environment {
 public:
  void SetUp() override {
    auto installed = larkpin::test_support::refuse_openat2_with_eperm();
    ASSERT_TRUE(installed) << installed.error();
    ASSERT_TRUE(larkpin::test_support::openat2_answers_eperm()) << "the filter let openat2 through";
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new Openat2Refused);
  return RUN_ALL_TESTS();
}
