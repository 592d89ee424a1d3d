#pragma once
// Scheduling priority of the program's background threads. A thread that
// works on its own schedule (the clip recorder) gives way to the threads a
// user waits on (the step worker) when both want the same core, and still
// takes every cycle nobody else wants.

namespace larkpin {

// The nice value of the clip recorder's thread and of the encoder threads it
// starts: a tenth of a default thread's share under contention, which left
// the step commit as fast while recording and no frame dropped on two cores.
inline constexpr int kClipRecorderNiceValue = 10;

enum class PriorityChange { Lowered, AlreadyLower, Refused };

// Lowers the calling thread, and only it, to `nice_value` (0..19); the threads
// it starts afterwards inherit the value. A thread already lower stays as it
// is: an unprivileged process could not raise it back.
PriorityChange lower_current_thread_priority(int nice_value);

// The calling thread's nice value.
int current_thread_nice_value();

}  // namespace larkpin
