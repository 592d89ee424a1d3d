// The message with which a later start hands itself to the running process.

#include "platform/linux/gtk/single_instance.h"

#include <gtest/gtest.h>

namespace larkpin::gtk {
namespace {

TEST(ForwardedStart, RoundTripsArgumentsWithAnyBytes) {
  ForwardedStart start{{"/usr/bin/larkpin-desktop", "larkpin://import?a=1&b=2", "", std::string("x\0y\n", 4), "녹화"},
                       "/home/u/작업"};
  auto back = decode_forwarded_start(encode_forwarded_start(start));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->args, start.args);
  EXPECT_EQ(back->working_directory, start.working_directory);
}

TEST(ForwardedStart, RefusesCutOrPaddedMessages) {
  std::string good = encode_forwarded_start({{"a", "bc"}, "/"});
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    EXPECT_FALSE(decode_forwarded_start(good.substr(0, cut)).has_value()) << cut;
  }
  EXPECT_FALSE(decode_forwarded_start(good + "x").has_value());
  EXPECT_FALSE(decode_forwarded_start(std::string("\xff\xff\xff\xff", 4)).has_value());
}

}  // namespace
}  // namespace larkpin::gtk
