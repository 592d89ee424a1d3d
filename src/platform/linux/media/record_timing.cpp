#include "platform/linux/media/record_timing.h"

#include "platform/loopback_capture.h"

namespace larkpin::platform::linux_media {

std::uint64_t oldest_unread_captured_at(const pa_timing_info& report, std::uint64_t taken_at_100ns) {
  constexpr std::int64_t kBytesPerSecond = std::int64_t{kLoopbackSampleRate} * kLoopbackFrameBytes;
  // Read past what the report knew of, the frame came that much later than
  // the newest one it counted; not read yet, that much earlier.
  const std::int64_t after_newest_100ns = (report.read_index - report.write_index) * 10'000'000 / kBytesPerSecond;
  const std::int64_t at = static_cast<std::int64_t>(taken_at_100ns) + after_newest_100ns -
                          static_cast<std::int64_t>(report.source_usec) * 10 +
                          static_cast<std::int64_t>(report.sink_usec) * 10;
  return at > 0 ? static_cast<std::uint64_t>(at) : 0;
}

}  // namespace larkpin::platform::linux_media
