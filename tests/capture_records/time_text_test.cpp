/*
 * Checks that format_time_text writes whole seconds without a fraction and otherwise drops only
 * trailing zeros: 250 ms gives .25, while 1 ns keeps all nine digits.
 */
#include <gtest/gtest.h>

#include "capture_records/time_text.h"

namespace larkpin::capture_records {
namespace {

using namespace std::chrono;

TEST(TimeText, WritesUtcWithATrimmedFractionOnlyWhenThereIsOne) {
  sys_days day = 2026y / December / 15;
  EXPECT_EQ(format_time_text(day + 19h + 21min + 7s), "2026-12-15T19:21:07Z");
  EXPECT_EQ(format_time_text(day + 19h + 21min + 7s + 250ms), "2026-12-15T19:21:07.25Z");
  // The cast brings the sum to the clock's own duration; the nine digits expected need a clock
  // that ticks in nanoseconds.
  EXPECT_EQ(format_time_text(time_point_cast<system_clock::duration>(day + 1ns)), "2026-12-15T00:00:00.000000001Z");
  EXPECT_EQ(format_time_text(sys_days{1999y / January / 1} + 999ms), "1999-01-01T00:00:00.999Z");
}

}  // namespace
}  // namespace larkpin::capture_records
