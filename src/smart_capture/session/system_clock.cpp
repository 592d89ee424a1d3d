/*
 * Blocks the calling thread for at least the given duration.
 */
#include <thread>

#include "smart_capture/session/capture_ports.h"

namespace larkpin::smart_capture {

void SystemClock::sleep_for(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace larkpin::smart_capture
