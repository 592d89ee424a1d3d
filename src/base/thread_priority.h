#pragma once
// Scheduling priority of the program's background threads: a thread that
// works on its own schedule can give way to the threads a user waits on when
// both want the same core, and still take every cycle nobody else wants.

namespace larkpin {

enum class PriorityChange { Lowered, AlreadyLower, Refused };

// Lowers the calling thread, and only it, to `nice_value` (0..19); the threads
// it starts afterwards inherit the value. A thread already lower stays as it
// is: an unprivileged process could not raise it back.
PriorityChange lower_current_thread_priority(int nice_value);

// The calling thread's nice value.
int current_thread_nice_value();

}  // namespace larkpin
