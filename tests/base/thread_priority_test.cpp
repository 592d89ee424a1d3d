// Lowering a thread's priority reaches that thread and the threads it starts
// later, never its creator, and never raises a thread back.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "base/thread_priority.h"

namespace larkpin {
namespace {

struct Seen {
  int own = 0;
  int started_later = 0;
};

// The change is made on a thread that then ends, so the caller's priority is not touched. The
// inner thread starts after the lowering, because a Linux thread takes its nice value from its
// creator at that moment.
Seen lower_on_a_fresh_thread(int nice_value) {
  Seen seen;
  std::thread([&] {
    (void)lower_current_thread_priority(nice_value);
    seen.own = current_thread_nice_value();
    std::thread([&] { seen.started_later = current_thread_nice_value(); }).join();
  }).join();
  return seen;
}

TEST(ThreadPriority, LowersTheCallingThreadAndWhatItStartsButNotItsCreator) {
  const int before = current_thread_nice_value();
  // Picks a value above the current one where possible, capped at 19: from 0 it gives 10, from 12
  // it gives 13.
  const int wanted = std::min(19, std::max(before + 1, 10));
  const Seen seen = lower_on_a_fresh_thread(wanted);
  EXPECT_EQ(seen.own, wanted);
  EXPECT_EQ(seen.started_later, wanted);
  EXPECT_EQ(current_thread_nice_value(), before);
}

TEST(ThreadPriority, AThreadAlreadyLowerStaysWhereItIs) {
  std::thread([] {
    const int before = current_thread_nice_value();
    if (before >= 19) GTEST_SKIP() << "the tests already run at the lowest priority";
    ASSERT_EQ(lower_current_thread_priority(before + 1), PriorityChange::Lowered);
    // A higher nice value means a lower priority. Asking for the old value would raise the thread,
    // so it is left alone, and asking again for the present value changes nothing either.
    EXPECT_EQ(lower_current_thread_priority(before), PriorityChange::AlreadyLower);
    EXPECT_EQ(lower_current_thread_priority(before + 1), PriorityChange::AlreadyLower);
    EXPECT_EQ(current_thread_nice_value(), before + 1);
  }).join();
}

}  // namespace
}  // namespace larkpin
