#include "capture_folder/capture_folder_writer.h"
#include "capture_records/time_text.h"

namespace larkpin::capture_folder {

namespace {

using HundredNanoseconds = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;

}  // namespace

// A four-digit year is the only thing the text can fail on, and the system
// clock (nanoseconds in 64 bits: 1677 to 2262) cannot reach another year, so
// no failure is ever returned on this platform.
std::expected<std::string, CaptureCommandError> utc_timestamp(std::chrono::system_clock::time_point instant) {
  using namespace std::chrono;
  return capture_records::format_time_text(time_point_cast<system_clock::duration>(floor<HundredNanoseconds>(instant)));
}

std::expected<std::string, CaptureCommandError> utc_now_timestamp() {
  return utc_timestamp(std::chrono::system_clock::now());
}

}  // namespace larkpin::capture_folder
