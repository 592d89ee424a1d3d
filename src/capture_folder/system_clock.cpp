/*
 * Blocks the calling thread for at least the duration it is given.
 */
#include <thread>

#include "capture_folder/clock.h"

namespace larkpin::capture_folder {

void SystemClock::sleep_for(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace larkpin::capture_folder
