/*
 * Checks the timestamp text at fixed instants, then the form of the current time.
 */
#include <gtest/gtest.h>

#include <regex>

#include "capture_folder/capture_folder_writer.h"

namespace larkpin::capture_folder {
namespace {

using namespace std::chrono;

TEST(Timestamp, HasAFractionOnlyWhenThereIsOneAndAtMostSevenDigits) {
  const sys_time<nanoseconds> second = sys_days{2025y / June / 1} + 8h + 15min + 30s;
  struct Case {
    nanoseconds after;
    const char* text;
  };
  // Digits past the seventh are cut, not rounded: 123456789 ns ends in .1234567, and 99 ns leaves
  // no fraction at all.
  const Case cases[] = {
      {0ns, "2025-06-01T08:15:30Z"},
      {500ms, "2025-06-01T08:15:30.5Z"},
      {100ns, "2025-06-01T08:15:30.0000001Z"},
      {123456789ns, "2025-06-01T08:15:30.1234567Z"},
      {99ns, "2025-06-01T08:15:30Z"},
  };
  for (const Case& c : cases) {
    // The clock's own tick may differ from a nanosecond, so the conversion is explicit.
    auto instant = time_point_cast<system_clock::duration>(second + c.after);
    EXPECT_EQ(utc_timestamp(instant), std::string(c.text)) << c.after.count() << " ns";
  }
}

TEST(Timestamp, NowIsAnRfc3339UtcText) {
  auto now = utc_now_timestamp();
  ASSERT_TRUE(now);
  // The last fraction digit must be 1 to 9, which rules out trailing zeros.
  EXPECT_TRUE(std::regex_match(*now, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{0,6}[1-9])?Z)"))) << *now;
}

}  // namespace
}  // namespace larkpin::capture_folder
