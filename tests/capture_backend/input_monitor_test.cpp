// The input monitor's life cycle, hand-over and failure texts, on the
// scripted input source.

#include "capture_backend/input_monitor.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cerrno>
#include <mutex>
#include <thread>

#include "base/thread_names.h"
#include "capture_backend/internal/input_monitor_testing.h"
#include "fakes/fake_desktop.h"

namespace larkpin::capture_backend {
namespace {

using fakes::FakeInputSource;
using platform::KeyMessage;
using platform::KeyNotification;
using platform::MouseMessage;
using platform::MouseNotification;

// Collects what the callback gets on the hook thread for the test thread to check, with the mutex
// guarding both lists. The callback holds a pointer to this object, so it must outlive the
// monitor; the tests declare it before the monitor or keep it in the fixture.
struct Received {
  std::mutex mutex;
  std::vector<InputEvent> events;
  std::vector<std::string> thread_names;
  InputCallback callback() {
    return [this](const InputEvent& e) {
      // Linux limits a thread name to 16 bytes including the closing nul. The name is read inside
      // the callback because it is the calling thread that is of interest.
      char name[16] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      std::lock_guard lock(mutex);
      events.push_back(e);
      thread_names.emplace_back(name);
    };
  }
  // Empties the event list while returning it, so a second call gives just what arrived since. The
  // thread names are kept.
  std::vector<InputEvent> take() {
    std::lock_guard lock(mutex);
    return std::exchange(events, {});
  }
};

struct MonitorFixture : ::testing::Test {
  // Outlives every hook thread, detached ones included.
  static FakeInputSource& source() {
    // Allocated and not freed, so no destructor runs at exit while a detached thread may still use
    // it. The tests share this one source, and what a test leaves in it, such as the log, is there
    // for the next.
    static auto* s = new FakeInputSource;
    return *s;
  }
  Received received;
  void SetUp() override {
    // The callback slot is shared by the whole process. A callback or a poison mark left by an
    // earlier test would make the next start fail, so it is cleared before and after a test.
    testing::reset_input_callback_slot();
    source().mouse_hook_available = true;
    source().keyboard_hook_available = true;
  }
  void TearDown() override { testing::reset_input_callback_slot(); }
  KeyNotification key(platform::VirtualKey vk, bool ctrl = false, bool shift = false) {
    return KeyNotification{KeyMessage::KeyDown, vk, ctrl, shift, platform::ScreenPoint{5, 6}};
  }
};

// Six notifications give three events. The button release, the modifier key 16 and the program's
// own Ctrl+Shift+R are filtered out, leaving the click, the wheel and Enter in the order they were
// sent.
TEST_F(MonitorFixture, EventsReachTheCallbackOnTheHookThread) {
  auto monitor = InputMonitor::start(source(), received.callback());
  ASSERT_TRUE(monitor.has_value()) << monitor.error().text();
  source().send(MouseNotification{MouseMessage::LeftButtonDown, {100, 200}});
  source().send(MouseNotification{MouseMessage::ButtonUp, {100, 200}});
  source().send(MouseNotification{MouseMessage::Wheel, {101, 201}});
  source().send(key(16));
  source().send(key('R', true, true));
  source().send(key(13));
  // Delivery happens on another thread; without this wait the list could be read before the events
  // are in it.
  source().wait_until_delivered();
  const auto events = received.take();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, NativeStepType::Click);
  EXPECT_EQ(events[0].x, 100);
  EXPECT_EQ(events[0].y, 200);
  EXPECT_EQ(events[1].kind, NativeStepType::Scroll);
  EXPECT_EQ(events[2].kind, NativeStepType::Input);
  EXPECT_TRUE(events[2].enter);
  EXPECT_EQ(events[2].x, 5);
  EXPECT_LE(events[0].timestamp_ms, events[2].timestamp_ms);
  EXPECT_EQ(received.thread_names[0], thread_names::kInputMonitor);
  // close() works on an rvalue, so it uses up the handle. The slot must be empty by the time it
  // returns.
  std::move(*monitor).close();
  EXPECT_FALSE(testing::input_callback_registered());
}

// Two presses and three key downs make five events, and the release adds none. Nothing is merged
// into a double click or thinned out as a key repeat.
TEST_F(MonitorFixture, DoubleClicksAndRepeatedKeysGiveOneEventPerNotification) {
  auto monitor = InputMonitor::start(source(), received.callback());
  ASSERT_TRUE(monitor.has_value());
  source().send(MouseNotification{MouseMessage::LeftButtonDown, {1, 1}});
  source().send(MouseNotification{MouseMessage::ButtonUp, {1, 1}});
  source().send(MouseNotification{MouseMessage::LeftButtonDown, {1, 1}});
  for (int k = 0; k < 3; ++k) source().send(key('A'));
  source().wait_until_delivered();
  EXPECT_EQ(received.take().size(), 5u);
}

// There is one callback slot, so a second start is refused instead of replacing the running
// callback. Closing the first has freed the slot when it returns, so the third start needs no
// wait.
TEST_F(MonitorFixture, ASecondStartIsRefusedWhileOneRuns) {
  auto first = InputMonitor::start(source(), received.callback());
  ASSERT_TRUE(first.has_value());
  Received other;
  auto second = InputMonitor::start(source(), other.callback());
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), CaptureError::message("an input monitor is already running"));
  std::move(*first).close();
  auto third = InputMonitor::start(source(), other.callback());
  EXPECT_TRUE(third.has_value());
}

TEST_F(MonitorFixture, MissingHooksMakeMonitoringUnavailableAndFreeTheSlot) {
  // Pass 0 lacks the mouse hook, pass 1 the keyboard hook, pass 2 both. A failed start must empty
  // the slot again, or the next pass would report that a monitor is already running.
  for (int which = 0; which < 3; ++which) {
    source().mouse_hook_available = which != 0;
    source().keyboard_hook_available = which != 1;
    if (which == 2) source().mouse_hook_available = source().keyboard_hook_available = false;
    auto monitor = InputMonitor::start(source(), received.callback());
    ASSERT_FALSE(monitor.has_value());
    EXPECT_EQ(monitor.error().kind(), CaptureError::Kind::InputMonitoringUnavailable);
    EXPECT_EQ(monitor.error().text(), "input monitoring event tap unavailable");
    EXPECT_FALSE(testing::input_callback_registered());
  }
  source().mouse_hook_available = source().keyboard_hook_available = true;
  EXPECT_TRUE(InputMonitor::start(source(), received.callback()).has_value());
}

TEST_F(MonitorFixture, ClosingThenDestroyingStopsOnceAndRemovesMouseFirst) {
  // The source and its log are shared with earlier tests, so the comparison starts from the
  // present length.
  const auto before = source().log().size();
  {
    auto monitor = InputMonitor::start(source(), received.callback());
    ASSERT_TRUE(monitor.has_value());
    // Two spent handles are destroyed at the end of this block: the one moved from and the one
    // closed. Neither may stop the monitor again, which the single "quit" in the log shows.
    InputMonitor moved = std::move(*monitor);
    std::move(moved).close();
  }
  const auto log = source().log();
  const std::vector<std::string> tail(log.begin() + static_cast<std::ptrdiff_t>(before), log.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"install mouse", "install keyboard", "quit", "remove mouse",
                                            "remove keyboard"}));
}

// Leaving the scope without close() must stop the monitor and free the slot as well.
TEST_F(MonitorFixture, DestroyingTheHandleStopsTheMonitor) {
  {
    auto monitor = InputMonitor::start(source(), received.callback());
    ASSERT_TRUE(monitor.has_value());
    EXPECT_TRUE(testing::input_callback_registered());
  }
  EXPECT_FALSE(testing::input_callback_registered());
}

// Time stamps count from one base for the whole process, not from the start of a monitor. If the
// second monitor began again at zero, its event could not be at least 30 ms later than the first
// monitor's.
TEST_F(MonitorFixture, TimeStampsOfALaterCaptureContinueFromTheSameBase) {
  const auto base = testing::input_time_base();
  {
    auto monitor = InputMonitor::start(source(), received.callback());
    ASSERT_TRUE(monitor.has_value());
    source().send(key('A'));
    source().wait_until_delivered();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  auto monitor = InputMonitor::start(source(), received.callback());
  ASSERT_TRUE(monitor.has_value());
  source().send(key('B'));
  source().wait_until_delivered();
  const auto events = received.take();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_GE(events[1].timestamp_ms, events[0].timestamp_ms + 30);
  EXPECT_EQ(testing::input_time_base(), base);
  // Measured after the event was delivered, so it is an upper limit for the event's time stamp.
  const auto since_base = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - base);
  EXPECT_LE(events[1].timestamp_ms, static_cast<std::uint64_t>(since_base.count()));
}

// A poisoned slot is an error with its own text, distinct from the one for a monitor that is
// already running.
TEST_F(MonitorFixture, PoisonedCallbackSlotAtStart) {
  testing::poison_input_callback_slot();
  auto monitor = InputMonitor::start(source(), received.callback());
  ASSERT_FALSE(monitor.has_value());
  EXPECT_EQ(monitor.error(), CaptureError::message("input callback lock poisoned"));
}

TEST_F(MonitorFixture, PoisonedReadyLockAtStartEmptiesTheSlot) {
  // Here the start fails after the callback has been registered, so it has to take the callback
  // out again before returning.
  testing::poison_next_ready_report();
  auto monitor = InputMonitor::start(source(), received.callback());
  ASSERT_FALSE(monitor.has_value());
  EXPECT_EQ(monitor.error(), CaptureError::message("input monitor lock poisoned"));
  EXPECT_FALSE(testing::input_callback_registered());
  // The unwaited hook thread ends on its own; a later start is accepted.
  auto again = InputMonitor::start(source(), received.callback());
  EXPECT_TRUE(again.has_value());
}

TEST_F(MonitorFixture, AHookThreadThatCannotStartReportsTheSystemsText) {
  // The text is the system's wording for the error followed by its number; EAGAIN is 11 on Linux.
  // The slot must be empty after this failure too.
  testing::fail_next_hook_thread_start(EAGAIN);
  auto monitor = InputMonitor::start(source(), received.callback());
  ASSERT_FALSE(monitor.has_value());
  EXPECT_EQ(monitor.error(), CaptureError::message("Resource temporarily unavailable (os error 11)"));
  EXPECT_FALSE(testing::input_callback_registered());
}

TEST_F(MonitorFixture, APoisonedSlotDiscardsEventsAndIsLeftAsItIsByStop) {
  auto monitor = InputMonitor::start(source(), received.callback());
  ASSERT_TRUE(monitor.has_value());
  // Poisoned while the monitor runs: the key still reaches the hook thread but is dropped there,
  // since the callback cannot be taken from the slot.
  testing::poison_input_callback_slot();
  source().send(key('A'));
  source().wait_until_delivered();
  EXPECT_TRUE(received.take().empty());
  std::move(*monitor).close();  // still stops the thread
  // The mark is removed before asking whether a callback is registered. It still is, because
  // close() left the poisoned slot untouched; TearDown then empties it for the next test.
  testing::clear_input_callback_slot_poison();
  EXPECT_TRUE(testing::input_callback_registered());  // the slot was left alone
}

}  // namespace
}  // namespace larkpin::capture_backend
