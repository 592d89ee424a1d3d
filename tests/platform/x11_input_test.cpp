// The input monitor over XInput 2 raw events under a private Xvfb display:
// xdotool's clicks, wheel turns and key presses arrive with their kinds and
// flags; modifiers alone and the program's own shortcuts produce nothing.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "capture_backend/input_monitor.h"
#include "capture_backend/internal/input_monitor_testing.h"
#include "platform/linux/desktop/x11_input_source.h"
#include "support/x_test_window_process.h"
#include "support/xvfb_display.h"

namespace larkpin {
namespace {

using capture_backend::InputEvent;
using capture_backend::InputMonitor;
using capture_backend::NativeStepType;
using test_support::XvfbDisplay;
using namespace std::chrono_literals;

// Gathers the monitor's events for the test body. The mutex guards the vector because the callback
// may run on another thread while the test waits.
class Collected {
 public:
  // The returned lambda holds a bare pointer to this object, so the collector must outlive the
  // monitor that was given it.
  capture_backend::InputCallback callback() {
    return [this](const InputEvent& e) {
      std::lock_guard lock(mutex_);
      events_.push_back(e);
      changed_.notify_all();
    };
  }
  // Waits for at least n events, then a little longer for any extra ones.
  std::vector<InputEvent> wait_for(std::size_t n) {
    std::unique_lock lock(mutex_);
    // Running out of the ten seconds is no error here. The events so far are returned, and the
    // caller's size assertion reports the shortfall.
    changed_.wait_for(lock, 10s, [&] { return events_.size() >= n; });
    // Catches events that should not exist. With n = 3, a fourth event ends this wait at once and
    // the caller sees 4; if none comes, the full 300 ms pass and the caller sees 3.
    changed_.wait_for(lock, 300ms, [&] { return events_.size() > n; });
    // The exchange empties the vector under the lock, so a following wait counts from zero.
    return std::exchange(events_, {});
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<InputEvent> events_;
};

class X11InputTest : public ::testing::TestWithParam<XvfbDisplay::WindowManager> {
 protected:
  // The order matters: the source needs the running display's name, and the monitor needs the
  // source and the callback. The slot is reset first so that a registration from an earlier test
  // in the same process does not carry over.
  void SetUp() override {
    capture_backend::testing::reset_input_callback_slot();
    std::string error;
    display_ = XvfbDisplay::start(GetParam(), &error);
    ASSERT_TRUE(display_) << error;
    source_ = std::make_unique<platform::linux_desktop::X11InputSource>(display_->name());
    auto monitor = InputMonitor::start(*source_, collected_.callback());
    ASSERT_TRUE(monitor.has_value()) << monitor.error().text();
    monitor_.emplace(std::move(*monitor));
  }
  // The monitor was started on a reference to the source, so it goes first. The display is still
  // up at this point and ends later with the fixture's members.
  void TearDown() override {
    monitor_.reset();
    source_.reset();
  }
  void xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    // A fatal failure here returns from this helper and not from the test that called it.
    ASSERT_EQ(test_support::run_program(args, display_->environment()), 0);
  }

  std::unique_ptr<XvfbDisplay> display_;
  std::unique_ptr<platform::linux_desktop::X11InputSource> source_;
  Collected collected_;
  std::optional<InputMonitor> monitor_;
};

TEST_P(X11InputTest, ClicksOfEveryButtonAtThePointerPosition) {
  // Four clicks go in and three events are expected. The extra button comes last, so an event
  // wrongly made from it would arrive during the collector's second wait and raise the count to 4.
  xdotool({"mousemove", "300", "400", "click", "1", "click", "3", "click", "2", "click", "8"});
  const auto events = collected_.wait_for(3);
  ASSERT_EQ(events.size(), 3u);  // the extra button is not a click
  for (const auto& e : events) {
    EXPECT_EQ(e.kind, NativeStepType::Click);
    EXPECT_EQ(e.x, 300);
    EXPECT_EQ(e.y, 400);
    EXPECT_FALSE(e.enter);
    EXPECT_FALSE(e.special_key);
  }
  // Equal stamps are accepted, since quick clicks can fall within the same millisecond.
  EXPECT_LE(events[0].timestamp_ms, events[2].timestamp_ms);
}

TEST_P(X11InputTest, EveryWheelNotchIsAScroll) {
  // X reports wheel turns as buttons: 4 and 5 are vertical, 6 and 7 horizontal. Each click is one
  // notch and must give one event, so a press and its release may not count twice.
  xdotool({"mousemove", "640", "360", "click", "4", "click", "5", "click", "6", "click", "7"});
  const auto events = collected_.wait_for(4);
  ASSERT_EQ(events.size(), 4u);
  for (const auto& e : events) {
    EXPECT_EQ(e.kind, NativeStepType::Scroll);
    EXPECT_EQ(e.x, 640);
  }
}

TEST_P(X11InputTest, KeysWithTheirFlags) {
  xdotool({"mousemove", "10", "20", "key", "a", "Return", "Tab", "Escape", "alt", "F5"});
  const auto events = collected_.wait_for(6);
  ASSERT_EQ(events.size(), 6u);
  struct Flags {
    bool enter, special;
  };
  // One row for each key sent, in order: a, Return, Tab, Escape, alt, F5. Return sets enter
  // without special, Tab and Escape set special, and the other three set neither.
  const Flags want[] = {{false, false}, {true, false}, {false, true}, {false, true}, {false, false}, {false, false}};
  for (std::size_t k = 0; k < 6; ++k) {
    EXPECT_EQ(events[k].kind, NativeStepType::Input) << k;
    EXPECT_EQ(events[k].enter, want[k].enter) << k;
    EXPECT_EQ(events[k].special_key, want[k].special) << k;  // Alt_L is the sided Alt: not special
    EXPECT_EQ(events[k].x, 10);
    EXPECT_EQ(events[k].y, 20);
  }
}

TEST_P(X11InputTest, ModifiersAloneAndOwnShortcutsProduceNothing) {
  xdotool({"key", "shift", "ctrl", "super", "Shift_R", "Control_R", "ctrl+shift+r", "ctrl+shift+p", "ctrl+shift+m"});
  // These three are near misses of the shortcuts above, and each must give one event. They also
  // act as the end mark for the silent keys: anything leaked by the first call would push the
  // total past 3.
  xdotool({"key", "ctrl+r", "shift+r", "ctrl+shift+a"});
  const auto events = collected_.wait_for(3);
  ASSERT_EQ(events.size(), 3u);
  for (const auto& e : events) EXPECT_EQ(e.kind, NativeStepType::Input);
}

TEST_P(X11InputTest, ApplicationsStillReceiveTheirClicks) {
  std::string error;
  // The window covers x from 100 to 400 and y from 100 to 300, so the click at 250, 200 lands in
  // its middle.
  auto window = test_support::XTestWindow::open(display_->name(), {"Target", 100, 100, 300, 200}, &error);
  ASSERT_TRUE(window) << error;
  xdotool({"mousemove", "250", "200", "click", "1"});
  // The window's own report shows that watching the button did not take the click away from it.
  EXPECT_EQ(window->next_report(10s), "button 1");
  const auto events = collected_.wait_for(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, NativeStepType::Click);
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, X11InputTest,
                         ::testing::Values(XvfbDisplay::WindowManager::None, XvfbDisplay::WindowManager::Openbox),
                         [](const auto& info) {
                           // The returned text becomes part of the test's name, where GoogleTest
                           // accepts letters, digits and underscores.
                           return info.param == XvfbDisplay::WindowManager::None ? "NoWindowManager" : "Openbox";
                         });

// Uses no fixture, because the case needs a display number with no server behind it. The failure
// must come back as an error value from the start call.
TEST(X11InputWithoutADisplay, MonitoringIsUnavailable) {
  capture_backend::testing::reset_input_callback_slot();
  platform::linux_desktop::X11InputSource source(":4097");
  Collected collected;
  auto monitor = InputMonitor::start(source, collected.callback());
  ASSERT_FALSE(monitor.has_value());
  EXPECT_EQ(monitor.error().kind(), capture_backend::CaptureError::Kind::InputMonitoringUnavailable);
  EXPECT_EQ(monitor.error().text(), "input monitoring event tap unavailable");
  // A failed start must also give the callback slot back, or it would stay taken with no monitor
  // to release it.
  EXPECT_FALSE(capture_backend::testing::input_callback_registered());
}

}  // namespace
}  // namespace larkpin
