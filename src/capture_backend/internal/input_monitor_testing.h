#pragma once
// Seams for the tests of the input monitor's failure paths, which no
// platform produces on demand: poisoned locks and a thread that cannot start.

#include <chrono>

namespace larkpin::capture_backend::testing {

// The process-wide callback slot's lock.
void poison_input_callback_slot();
void clear_input_callback_slot_poison();
// The ready report of the next start is poisoned before start waits on it.
void poison_next_ready_report();
// The next start's hook thread fails to start with this error number.
void fail_next_hook_thread_start(int error_number);
// Empties the slot whatever its state (after a test left it poisoned).
void reset_input_callback_slot();
// Whether the slot holds a callback.
bool input_callback_registered();
// The process's input time base.
std::chrono::steady_clock::time_point input_time_base();

}  // namespace larkpin::capture_backend::testing
