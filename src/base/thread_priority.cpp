#include "base/thread_priority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace larkpin {

namespace {

// On Linux the nice value belongs to each thread; PRIO_PROCESS with a thread
// id reaches that thread alone.
id_t current_thread_id() { return static_cast<id_t>(::gettid()); }

}  // namespace

int current_thread_nice_value() {
  errno = 0;
  return ::getpriority(PRIO_PROCESS, current_thread_id());
}

PriorityChange lower_current_thread_priority(int nice_value) {
  if (current_thread_nice_value() >= nice_value) return PriorityChange::AlreadyLower;
  if (::setpriority(PRIO_PROCESS, current_thread_id(), nice_value) != 0) return PriorityChange::Refused;
  return PriorityChange::Lowered;
}

}  // namespace larkpin
