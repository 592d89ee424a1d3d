// The eligibility rule, window ids, the first capturable window
// and the bounds lookups.

#include "capture_backend/window_lookup.h"

#include <gtest/gtest.h>

#include "fakes/fake_desktop.h"

namespace larkpin::capture_backend {
namespace {

using fakes::FakeDesktop;
using platform::MonitorHandle;
using platform::ScreenRect;
using platform::WindowHandle;

// Given directly to is_capturable_window and also set on the desktop, because
// first_capturable_window takes no process id of its own.
constexpr std::uint32_t kOwn = 1000;

// Each test starts from one eligible window, handle 10, and spoils one thing. facts() means
// whichever window is at index 0, while capturable() always asks about handle 10, so the two part
// ways once a test inserts windows in front.
struct LookupFixture : ::testing::Test {
  FakeDesktop desktop;
  CaptureDesktop capture{desktop, desktop, desktop};
  platform::WindowFacts& facts() { return desktop.windows[0].facts; }
  bool capturable() { return is_capturable_window(desktop, WindowHandle{10}, kOwn); }
  void SetUp() override {
    desktop.own_process_id = kOwn;
    desktop.windows.push_back(fakes::normal_window(10, "Report - Editor", ScreenRect{0, 0, 800, 600}));
  }
};

TEST_F(LookupFixture, AnOrdinaryWindowOfAnotherProcessIsCapturable) { EXPECT_TRUE(capturable()); }

TEST_F(LookupFixture, Test1_AWindowThatDoesNotExistIsRejected) {
  EXPECT_FALSE(is_capturable_window(desktop, WindowHandle{11}, kOwn));
}

TEST_F(LookupFixture, Test2_AnInvisibleWindowIsRejected) {
  facts().visible = false;
  EXPECT_FALSE(capturable());
}

TEST_F(LookupFixture, Test3_AMinimizedWindowIsRejected) {
  facts().minimized = true;
  EXPECT_FALSE(capturable());
}

// Only an empty title is rejected here. The catalogue is stricter and also leaves out blank
// titles.
TEST_F(LookupFixture, Test4_AnUntitledWindowIsRejected) {
  facts().title.clear();
  EXPECT_FALSE(capturable());
  facts().title = "   ";  // blank, but it has a title
  EXPECT_TRUE(capturable());
}

TEST_F(LookupFixture, Test5_AToolWindowIsRejected) {
  facts().tool_window = true;
  EXPECT_FALSE(capturable());
}

// The cloaked fact has three states: true rejects, while false and no answer both let the window
// through.
TEST_F(LookupFixture, Test6_ACloakedWindowIsRejectedAnUnansweredQueryIsNot) {
  facts().cloaked = true;
  EXPECT_FALSE(capturable());
  facts().cloaked = false;
  EXPECT_TRUE(capturable());
  facts().cloaked.reset();  // a platform that cannot tell
  EXPECT_TRUE(capturable());
}

// Process id 0 means the owner is unknown. It differs from our own id, so the window stays
// eligible.
TEST_F(LookupFixture, Test7_OurOwnWindowIsRejectedAnUnknownOwnerIsNot) {
  facts().process_id = kOwn;
  EXPECT_FALSE(capturable());
  facts().process_id = 0;
  EXPECT_TRUE(capturable());
}

// Both sides must reach 2: the cases fail once on width (1 by 5) and once on height (5 by 1).
TEST_F(LookupFixture, Test8_AWindowMustBeAtLeastTwoByTwo) {
  desktop.windows[0].rects.frame_bounds = ScreenRect{0, 0, 2, 2};
  EXPECT_TRUE(capturable());
  desktop.windows[0].rects.frame_bounds = ScreenRect{0, 0, 1, 5};
  // Both rectangles are made too small, so the result doesn't depend on which one is used.
  desktop.windows[0].rects.window_rect = ScreenRect{0, 0, 1, 5};
  EXPECT_FALSE(capturable());
  desktop.windows[0].rects.frame_bounds = ScreenRect{0, 0, 5, 1};
  desktop.windows[0].rects.window_rect.reset();
  EXPECT_FALSE(capturable());
  // With neither rectangle known there is no size to judge, and the window is rejected.
  desktop.windows[0].rects.frame_bounds.reset();
  EXPECT_FALSE(capturable());
}

// The counter shows the order of the tests: a window rejected for its owner costs no bounds query,
// and an eligible one costs exactly one.
TEST_F(LookupFixture, TheBoundsAreAskedOnlyAfterTheFirstSevenTestsPass) {
  facts().process_id = kOwn;
  EXPECT_FALSE(capturable());
  EXPECT_EQ(desktop.rects_queries, 0);
  facts().process_id = 7;
  EXPECT_TRUE(capturable());
  EXPECT_EQ(desktop.rects_queries, 1);
}

// An id is at most one sign followed by digits, within the range of int64, and must name a window
// on the desktop.
TEST_F(LookupFixture, WindowIdsAreSignedDecimalsOfExistingWindows) {
  desktop.windows.push_back(fakes::normal_window(42, "a", ScreenRect{0, 0, 9, 9}));
  desktop.windows.push_back(fakes::normal_window(-7, "b", ScreenRect{0, 0, 9, 9}));
  // Windows with the extreme handles have to exist, or parsing their ids would give nullopt for
  // that reason alone.
  desktop.windows.push_back(fakes::normal_window(INT64_MAX, "c", ScreenRect{0, 0, 9, 9}));
  desktop.windows.push_back(fakes::normal_window(INT64_MIN, "d", ScreenRect{0, 0, 9, 9}));
  const auto parse = [&](std::string_view t) { return parse_window_id(desktop, t); };
  EXPECT_EQ(parse("42"), WindowHandle{42});
  EXPECT_EQ(parse("+42"), WindowHandle{42});
  EXPECT_EQ(parse("-7"), WindowHandle{-7});
  EXPECT_EQ(parse("0042"), WindowHandle{42});
  EXPECT_EQ(parse("9223372036854775807"), WindowHandle{INT64_MAX});
  EXPECT_EQ(parse("-9223372036854775808"), WindowHandle{INT64_MIN});
  // The two 19-digit numbers lie one step outside int64 on either side. "43" is well formed, but
  // no window has that handle.
  for (std::string_view bad : {"", "+", "-", " 42", "42 ", "42a", "4_2", "++42", "+-42", "9223372036854775808",
                               "-9223372036854775809", "99999999999999999999", "43"}) {
    EXPECT_EQ(parse(bad), std::nullopt) << "'" << bad << "'";
  }
}

// Parsing checks only that the window exists. Callers who need an eligible one must ask
// is_capturable_window as well.
TEST_F(LookupFixture, AValidIdNeedNotBeCapturable) {
  facts().minimized = true;
  facts().process_id = kOwn;
  EXPECT_EQ(parse_window_id(desktop, "10"), WindowHandle{10});
}

TEST_F(LookupFixture, WindowIdTextIsTheSignedDecimal) {
  EXPECT_EQ(window_id_text(WindowHandle{6699}), "6699");
  EXPECT_EQ(window_id_text(WindowHandle{-3}), "-3");
}

// Without a foreground window the search has no starting point and gives nothing, although window
// 10 is eligible.
TEST_F(LookupFixture, FirstCapturableWindowStartsAtTheForeground) {
  EXPECT_EQ(first_capturable_window(capture), std::nullopt);  // no foreground window
  desktop.foreground = WindowHandle{10};
  EXPECT_EQ(first_capturable_window(capture), WindowHandle{10});
}

TEST_F(LookupFixture, OurOwnWindowInFrontGivesTheFirstEligibleBehindIt) {
  auto own = fakes::normal_window(1, "Larkpin", ScreenRect{0, 0, 400, 300}, kOwn);
  auto tool = fakes::normal_window(2, "palette", ScreenRect{0, 0, 40, 30});
  tool.facts.tool_window = true;
  // The order is now 1, 2, 10 from front to back. The search passes over 1 for its owner and 2 as
  // a tool window.
  desktop.windows.insert(desktop.windows.begin(), {own, tool});
  desktop.foreground = WindowHandle{1};
  EXPECT_EQ(first_capturable_window(capture), WindowHandle{10});
}

// Handles 100 to 299 are invisible and the eligible window is number 201. The limit counts the
// starting window: from 100 the search uses up its 200 before reaching it, and from 101 the
// eligible window is the 200th and is still examined.
TEST_F(LookupFixture, TheSearchGivesUpAfterTwoHundredWindows) {
  desktop.windows.clear();
  for (int k = 0; k < 200; ++k) {
    auto w = fakes::normal_window(100 + k, "hidden", ScreenRect{0, 0, 50, 50});
    w.facts.visible = false;
    desktop.windows.push_back(w);
  }
  desktop.windows.push_back(fakes::normal_window(10, "eligible", ScreenRect{0, 0, 50, 50}));
  desktop.foreground = WindowHandle{100};
  EXPECT_EQ(first_capturable_window(capture), std::nullopt);
  desktop.foreground = WindowHandle{101};  // 199 ineligible windows in front
  EXPECT_EQ(first_capturable_window(capture), WindowHandle{10});
}

TEST_F(LookupFixture, BoundsLookups) {
  // The frame is 0 pixels wide (10 to 10), so the lookup falls back to the window rectangle.
  desktop.windows[0].rects.frame_bounds = ScreenRect{10, 10, 10, 30};
  desktop.windows[0].rects.window_rect = ScreenRect{5, 5, 25, 35};
  EXPECT_EQ(window_bounds(desktop, WindowHandle{10}), (ScreenRect{5, 5, 25, 35}));
  EXPECT_EQ(window_bounds(desktop, WindowHandle{11}), std::nullopt);
  // 4242 is the process id that normal_window gives when none is passed.
  EXPECT_EQ(window_process_id(desktop, WindowHandle{10}), 4242u);
  facts().process_id = 0;
  EXPECT_EQ(window_process_id(desktop, WindowHandle{10}), std::nullopt);
  // Each side is raised to at least 1, so a zero width and a negative height still give a usable
  // canvas. Negative origins are fine: 30 - (-10) = 40.
  EXPECT_EQ(rect_pixel_size(ScreenRect{0, 0, 0, -4}), (CanvasSize{1, 1}));
  EXPECT_EQ(rect_pixel_size(ScreenRect{-10, -10, 30, 20}), (CanvasSize{40, 30}));
}

TEST_F(LookupFixture, DisplayTargetIsTheMonitorAtTheOriginElseThePrimary) {
  EXPECT_EQ(display_target_monitor(desktop), std::nullopt);
  // This monitor ends at x = 0, and a right edge is exclusive, so it doesn't hold the origin. It
  // is chosen for being the primary.
  desktop.monitors.push_back({MonitorHandle{2}, ScreenRect{-1920, 0, 0, 1080}, true});
  EXPECT_EQ(display_target_monitor(desktop), MonitorHandle{2});
  // Now a monitor holds the origin, and it wins although it isn't the primary.
  desktop.monitors.push_back({MonitorHandle{1}, ScreenRect{0, 0, 2560, 1440}, false});
  EXPECT_EQ(display_target_monitor(desktop), MonitorHandle{1});
  EXPECT_EQ(monitor_bounds(desktop, MonitorHandle{1}), (ScreenRect{0, 0, 2560, 1440}));
  // The monitor is still listed but no longer answers, so its bounds are unknown.
  desktop.monitors[1].queryable = false;
  EXPECT_EQ(monitor_bounds(desktop, MonitorHandle{1}), std::nullopt);
}

}  // namespace
}  // namespace larkpin::capture_backend
