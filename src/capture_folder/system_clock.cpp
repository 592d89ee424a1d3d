#include <thread>

#include "capture_folder/clock.h"

namespace larkpin::smart_capture {

void SystemClock::sleep_for(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace larkpin::smart_capture
