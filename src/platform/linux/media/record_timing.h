#pragma once
// When the oldest frame not yet read from a record stream was captured, by
// the sound server's latest timing report. The report counts in bytes from
// the moment it was taken; a frame of a monitor is captured when the sink
// plays it, which is as far ahead of its rendering as the sink renders.

#include <pulse/def.h>

#include <cstdint>

namespace larkpin::platform::linux_media {

// `taken_at_100ns` is when the server took the report, on the steady clock;
// its read index is moved on by every read since. The answer is on the
// steady clock too (100 ns), 0 for a time before its epoch.
std::uint64_t oldest_unread_captured_at(const pa_timing_info& report, std::uint64_t taken_at_100ns);

}  // namespace larkpin::platform::linux_media
