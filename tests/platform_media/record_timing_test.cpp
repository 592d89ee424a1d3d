// Where the server's timing report of a record stream puts the oldest frame
// not yet read. The stall case is measured: a private server whose null sink
// rendered the long block of a player with the default latency, a capture of
// its monitor connected in the middle of that block, and the reports it got
// before and after the first sound came.
#include <gtest/gtest.h>

#include "platform/linux/media/record_timing.h"

namespace larkpin::platform::linux_media {
namespace {

constexpr std::uint64_t kBase100ns = 500'000'000;  // 50 s into the steady clock

pa_timing_info report_of(std::int64_t write_index, std::int64_t read_index, pa_usec_t source_usec,
                         pa_usec_t sink_usec) {
  pa_timing_info report{};
  report.write_index = write_index;
  report.read_index = read_index;
  report.source_usec = source_usec;
  report.sink_usec = sink_usec;
  return report;
}

TEST(RecordTiming, AfterAWaitForTheFirstSoundItStandsWhereItCameNotWhereTheLastReportWas) {
  // Taken before any sound came: nothing written, nothing read, the sink
  // 394.477 ms short of the end of its block. The first frame was read
  // 394.92 ms after it was taken.
  const std::uint64_t before_taken = kBase100ns + 12'725'800;
  const pa_timing_info before = report_of(0, 0, 0, 394'477);
  const std::uint64_t first_read = kBase100ns + 16'675'000;
  // The library's own reading of the stream's latency clamps a monitor's
  // stream time at zero and runs on from the report by the clock, so it put
  // this frame at the report's time, 394 ms before it came; a clip counted
  // from there later gets that much silence when the reading settles.
  const std::uint64_t first = oldest_unread_captured_at(before, before_taken);
  EXPECT_EQ(first, before_taken + 3'944'770);
  EXPECT_LE(first, first_read);
  EXPECT_GE(first + 100'000, first_read) << "more than one 10 ms fragment before it was read";

  // The next report, 1.28 s later, once 0.89 s of sound had come and all of
  // it been read. Both put the frame it saw first in one place: the sound
  // came without a break, so counting from the first frame holds.
  const std::uint64_t flowing_taken = kBase100ns + 25'525'570;
  const pa_timing_info flowing = report_of(170'896, 170'896, 0, 4'552);
  const pa_timing_info counted_on = report_of(0, flowing.read_index, 0, before.sink_usec);
  EXPECT_NEAR(static_cast<double>(oldest_unread_captured_at(counted_on, before_taken)),
              static_cast<double>(oldest_unread_captured_at(flowing, flowing_taken)), 1'000)
      << "further apart than 0.1 ms";
}

struct ReportCase {
  const char* name;
  pa_timing_info report;
  std::uint64_t taken_at_100ns;
  std::uint64_t expected_100ns;
};

// 192,000 bytes are a second of sound.
const ReportCase kReportCases[] = {
    {"AllReadAtTheReport", report_of(96'000, 96'000, 0, 0), kBase100ns, kBase100ns},
    {"ReadOnSinceTheReport", report_of(96'000, 96'000 + 19'200, 0, 0), kBase100ns, kBase100ns + 1'000'000},
    {"WaitingToBeRead", report_of(96'000, 96'000 - 38'400, 0, 0), kBase100ns, kBase100ns - 2'000'000},
    {"TheSourceHoldsItAWhile", report_of(96'000, 96'000, 25'000, 0), kBase100ns, kBase100ns - 250'000},
    {"TheMonitoredSinkRendersAhead", report_of(96'000, 96'000, 0, 40'000), kBase100ns, kBase100ns + 400'000},
    {"BeforeTheClocksEpoch", report_of(96'000, 0, 0, 0), 1'000, 0},
};

class RecordTimingReports : public ::testing::TestWithParam<ReportCase> {};

TEST_P(RecordTimingReports, PlaceTheOldestUnreadFrame) {
  const ReportCase& c = GetParam();
  EXPECT_EQ(oldest_unread_captured_at(c.report, c.taken_at_100ns), c.expected_100ns);
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordTimingReports, ::testing::ValuesIn(kReportCases),
                         [](const ::testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace larkpin::platform::linux_media
