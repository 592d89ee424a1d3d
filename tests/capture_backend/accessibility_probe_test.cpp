// The element probe's queries and fallbacks on the scripted desktop.

#include "capture_backend/accessibility_probe.h"

#include <gtest/gtest.h>

#include <thread>

#include "fakes/fake_desktop.h"

namespace larkpin::capture_backend {
namespace {

using fakes::FakeAccessibility;
using fakes::FakeDesktop;
using fakes::FakeElement;
using platform::ScreenRect;
using platform::WindowHandle;

// Fills the facts the tests rely on and marks the element as no password field; a test that wants
// one sets the flag afterwards.
FakeElement element(std::string name, std::int32_t type, ScreenRect rect, std::uint32_t pid) {
  FakeElement e;
  e.facts.name = std::move(name);
  e.facts.control_type = type;
  e.facts.bounding_rectangle = rect;
  e.facts.is_password = false;
  e.facts.process_id = pid;
  return e;
}

// Window 10 of process 4242 covers both elements, so a point on either also hits the window. Tests
// address the elements by index: 0 is the "Sign in" button, 1 the password field. Keep that order
// when adding to the fixture.
struct ProbeFixture : ::testing::Test {
  FakeDesktop desktop;
  FakeAccessibility accessibility;
  void SetUp() override {
    desktop.windows.push_back(fakes::normal_window(10, "Login", ScreenRect{0, 0, 400, 300}, 4242));
    accessibility.elements.push_back(element("Sign in", 50000, ScreenRect{20, 200, 120, 230}, 4242));
    auto password = element("Field", 50004, ScreenRect{20, 100, 220, 130}, 4242);
    password.facts.is_password = true;
    accessibility.elements.push_back(password);
  }
};

TEST_F(ProbeFixture, ElementAtAPointIsDescribed) {
  AccessibilityProbe probe(accessibility, desktop);
  // Fractional coordinates are rounded to a pixel first: (50.4, 210.5) becomes (50, 211), inside
  // the button's rectangle.
  const auto e = probe.element_at_point(50.4, 210.5);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->name, "Sign in");
  EXPECT_EQ(e->role, "button");
  EXPECT_FALSE(e->sensitive);
  const auto p = probe.element_at_point(30, 110);
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->sensitive);
  // The screen rectangle holds edges, the result a position and a size: 220 - 20 gives the width
  // 200, 130 - 100 the height 30.
  EXPECT_EQ(p->bounds, (FloatRect{20, 100, 200, 30}));
}

TEST_F(ProbeFixture, TheWindowsProcessReplacesTheElementsOwn) {
  // The element claims process 99, but window 10 at the same point belongs to 4242, and the
  // window's answer wins.
  accessibility.elements[0].facts.process_id = 99;
  AccessibilityProbe probe(accessibility, desktop);
  EXPECT_EQ(probe.element_at_point(50, 210)->process_id, 4242u);
  // No window at the point: the element keeps its own process.
  accessibility.elements.push_back(element("Desktop icon", 50006, ScreenRect{500, 500, 540, 540}, 77));
  EXPECT_EQ(probe.element_at_point(510, 510)->process_id, 77u);
}

TEST_F(ProbeFixture, AWindowWhoseElementsCannotBeReadGivesTheBareElement) {
  // With no element to find, the point (300, 250) still lies in window 10, so the result is built
  // from the window's handle and process, with no name and not marked sensitive.
  accessibility.elements.clear();
  AccessibilityProbe probe(accessibility, desktop);
  const auto e = probe.element_at_point(300, 250);
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, bare_element_at(WindowHandle{10}, 4242u));
  EXPECT_EQ(e->name, std::nullopt);
  EXPECT_FALSE(e->sensitive);
}

// The X11 desktop is the root window, which no top-level window covers
// there: the click is on the bare desktop, not on nothing.
TEST_F(ProbeFixture, NoWindowAtThePointGivesTheBareDesktop) {
  accessibility.elements.clear();
  desktop.windows.push_back(fakes::normal_window(11, "Elsewhere", ScreenRect{900, 900, 1100, 1100}, 0));
  desktop.windows.back().facts.minimized = true;  // unmapped, its geometry kept
  AccessibilityProbe probe(accessibility, desktop);
  const auto e = probe.element_at_point(1000, 1000);
  ASSERT_TRUE(e);
  // A point_hit whose window is empty means the bare desktop. That differs from having no
  // point_hit, which is what an element found through accessibility gives. The minimized window's
  // kept rectangle contains (1000, 1000) and must not count as a hit.
  ASSERT_TRUE(e->point_hit);
  EXPECT_EQ(e->point_hit->window, std::nullopt);
  EXPECT_EQ(e->process_id, std::nullopt);
  EXPECT_EQ(*e, bare_element_at(std::nullopt, std::nullopt));
}

TEST_F(ProbeFixture, AWindowThatNamesNoProcessIsCarriedAsItself) {
  accessibility.elements.clear();
  // Goes in at the front because the list runs from the topmost window down: (350, 250) lies in
  // windows 10 and 12, and 12 has to win. Its process 0 means unknown and is reported as no
  // process, so the handle is what identifies the window.
  desktop.windows.insert(desktop.windows.begin(),
                         fakes::normal_window(12, "xlogo", ScreenRect{300, 200, 500, 400}, 0));
  AccessibilityProbe probe(accessibility, desktop);
  EXPECT_EQ(probe.element_at_point(350, 250), bare_element_at(WindowHandle{12}, std::nullopt));
}

TEST_F(ProbeFixture, AnAccessibleElementCarriesNoWindow) {
  AccessibilityProbe probe(accessibility, desktop);
  EXPECT_EQ(probe.element_at_point(50, 210)->point_hit, std::nullopt);
}

TEST_F(ProbeFixture, CoordinatesAreRoundedHalfAwayFromZero) {
  accessibility.elements.clear();
  accessibility.elements.push_back(element("edge", 50020, ScreenRect{-1, -1, 0, 0}, 5));  // the pixel (-1, -1)
  AccessibilityProbe probe(accessibility, desktop);
  // -0.5 rounds to -1 and hits the pixel. -0.49 rounds to 0, which is outside because the right
  // and bottom edges are exclusive, so the answer falls back to window 10.
  EXPECT_EQ(probe.element_at_point(-0.5, -0.5)->name, "edge");
  EXPECT_EQ(probe.element_at_point(-0.49, -0.49), bare_element_at(WindowHandle{10}, 4242u));  // (0, 0) is in it
}

TEST_F(ProbeFixture, FocusedElementTakesTheForegroundWindowsProcess) {
  // Index 1 is the password field. Replacing its process with the foreground window's must leave
  // the sensitive flag set.
  accessibility.focused = 1;
  accessibility.elements[1].facts.process_id = 99;
  AccessibilityProbe probe(accessibility, desktop);
  auto e = probe.focused_element();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->process_id, 99u);  // no foreground window
  desktop.foreground = WindowHandle{10};
  e = probe.focused_element();
  EXPECT_EQ(e->process_id, 4242u);
  EXPECT_TRUE(e->sensitive);
}

// With neither focus nor a foreground window there is nothing to describe, so the result is empty.
// With a foreground window the fallback is bare_element, which takes the process alone: there was
// no point, hence no point_hit.
TEST_F(ProbeFixture, NoFocusedElementFallsBackToTheForegroundWindow) {
  AccessibilityProbe probe(accessibility, desktop);
  EXPECT_EQ(probe.focused_element(), std::nullopt);
  desktop.foreground = WindowHandle{10};
  EXPECT_EQ(probe.focused_element(), bare_element(4242u));
}

TEST_F(ProbeFixture, AFailedQueryDegradesToTheWindowBasedElement) {
  // The button is at the point, yet a failing query gives the same result as finding no element;
  // the caller gets no error.
  accessibility.queries_fail = true;
  AccessibilityProbe probe(accessibility, desktop);
  EXPECT_EQ(probe.element_at_point(50, 210), bare_element_at(WindowHandle{10}, 4242u));
}

// The client belongs to the thread that queries. The first failure is kept for that thread even
// after the service is back, and the failed attempt counts as a created client, so the count stays
// at 1 until the second thread makes its own.
TEST_F(ProbeFixture, EachThreadMakesItsClientOnceAndAFailureIsRemembered) {
  accessibility.service_reachable = false;
  AccessibilityProbe probe(accessibility, desktop);
  EXPECT_EQ(probe.element_at_point(50, 210), bare_element_at(WindowHandle{10}, 4242u));
  accessibility.service_reachable = true;
  EXPECT_EQ(probe.element_at_point(50, 210), bare_element_at(WindowHandle{10}, 4242u));  // not tried again on this thread
  EXPECT_EQ(probe.uia_focused_element(), std::nullopt);
  EXPECT_EQ(accessibility.clients_created(), 1);
  std::optional<UiElement> other;
  // Joining before the checks makes the other thread's write to the optional visible here.
  std::thread([&] { other = probe.element_at_point(50, 210); }).join();
  ASSERT_TRUE(other);
  EXPECT_EQ(other->name, "Sign in");  // another thread makes its own client
  EXPECT_EQ(accessibility.clients_created(), 2);
}

}  // namespace
}  // namespace larkpin::capture_backend
