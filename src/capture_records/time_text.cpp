/*
 * Splits an instant into a calendar date and a time within that day, prints both with fixed
 * widths, then adds the fraction if there is one and the closing Z.
 */
#include "capture_records/time_text.h"

#include <cstdio>

namespace larkpin::capture_records {

std::string format_time_text(std::chrono::system_clock::time_point instant) {
  using namespace std::chrono;
  auto nanos_since_epoch = duration_cast<nanoseconds>(instant.time_since_epoch());
  // Rounding down, not toward zero, keeps the time of day from going negative before 1970: one
  // second before the epoch gives 1969-12-31 and 23:59:59.
  auto day_start = floor<days>(instant);
  year_month_day date{day_start};
  auto in_day = nanos_since_epoch - duration_cast<nanoseconds>(day_start.time_since_epoch());
  auto h = duration_cast<hours>(in_day);
  auto m = duration_cast<minutes>(in_day - h);
  auto s = duration_cast<seconds>(in_day - h - m);
  long long fraction = (in_day - h - m - s).count();  // nanoseconds, 0..999999999

  char buffer[64];
  int n = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02lld", static_cast<int>(date.year()),
                        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                        static_cast<int>(h.count()), static_cast<int>(m.count()), static_cast<long long>(s.count()));
  std::string text(buffer, static_cast<std::size_t>(n));
  if (fraction > 0) {
    char digits[16];
    // The padding to nine digits keeps leading zeros: 50000000 ns becomes 050000000, then 05 after
    // trimming.
    std::snprintf(digits, sizeof digits, "%09lld", fraction);
    std::string f(digits);
    while (!f.empty() && f.back() == '0') f.pop_back();
    text += '.';
    text += f;
  }
  text += 'Z';
  return text;
}

}  // namespace larkpin::capture_records
