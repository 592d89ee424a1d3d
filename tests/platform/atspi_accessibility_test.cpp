// The accessibility probe over AT-SPI: a GTK 3 window on a private display
// and accessibility bus, read through the capture back-end.

#include <gtest/gtest.h>

#include <thread>

#include "capture_backend/accessibility_probe.h"
#include "platform/linux/desktop/atspi_accessibility.h"
#include "platform/linux/desktop/x11_window_system.h"
#include "support/atspi_bus.h"
#include "support/xvfb_display.h"

namespace larkpin {
namespace {

using test_support::AtspiBus;
using test_support::GtkTestWindow;
using test_support::XvfbDisplay;

// Every test gets its own display, bus and GTK window, once per window manager setting. SetUp
// builds them in the order they depend on each other, and the tests then ask probe_ about points
// taken from window_ and compare the answers with what that window reports of itself. A failed
// ASSERT in SetUp keeps the test body from running, so the bodies use the members unchecked.
class AtspiTest : public ::testing::TestWithParam<XvfbDisplay::WindowManager> {
 protected:
  void SetUp() override {
    std::string error;
    display_ = XvfbDisplay::start(GetParam(), &error);
    ASSERT_TRUE(display_) << error;
    // The bus is started for the display by name, so the display has to be up first.
    bus_ = AtspiBus::start(display_->name(), &error);
    ASSERT_TRUE(bus_) << error;
    auto window = GtkTestWindow::open(bus_->environment(), &error);
    ASSERT_TRUE(window) << error;
    window_.emplace(std::move(*window));
    windows_ = std::make_unique<platform::linux_desktop::X11WindowSystem>(display_->name());
    platform::linux_desktop::AtspiProbeOptions options;
    options.probe_path = LARKPIN_ATSPI_PROBE;
    // The same environment the window was opened with, so that the probe and the window meet on
    // the private bus and not on that of the user's session.
    options.environment = bus_->environment();
    accessibility_ = std::make_unique<platform::linux_desktop::AtspiAccessibility>(*windows_, options);
    probe_ = std::make_unique<capture_backend::AccessibilityProbe>(*accessibility_, *windows_);
  }

  // Keep this order. C++ destroys members in reverse, so probe_ goes first and the display last,
  // after everything that was built from it.
  std::unique_ptr<XvfbDisplay> display_;
  std::unique_ptr<AtspiBus> bus_;
  std::optional<GtkTestWindow> window_;
  std::unique_ptr<platform::linux_desktop::X11WindowSystem> windows_;
  std::unique_ptr<platform::linux_desktop::AtspiAccessibility> accessibility_;
  std::unique_ptr<capture_backend::AccessibilityProbe> probe_;
};

TEST_P(AtspiTest, TheButtonAtItsPointHasItsNameAndRole) {
  const auto& b = window_->button;
  // The centre keeps clear of the edges, where a pixel more or less could hit a neighbour.
  const auto element = probe_->element_at_point(b.centre_x(), b.centre_y());
  ASSERT_TRUE(element);
  EXPECT_EQ(element->name, "Log in");
  EXPECT_EQ(element->role, "button");
  EXPECT_FALSE(element->sensitive);
  ASSERT_TRUE(element->bounds);
  // Compared without tolerance: the integers convert to double exactly.
  EXPECT_EQ(*element->bounds, (capture_backend::FloatRect{static_cast<double>(b.x), static_cast<double>(b.y),
                                                          static_cast<double>(b.width), static_cast<double>(b.height)}));
  // Ties the element to the process of the test window, not to some other one with a button of the
  // same name.
  EXPECT_EQ(element->process_id, static_cast<std::uint32_t>(window_->process.pid()));
}

// Both entries have the role "edit", so the sensitive flag alone tells them apart. A probe that
// flagged every entry would fail on the second half.
TEST_P(AtspiTest, ThePasswordEntryIsSensitiveTheNameEntryIsNot) {
  const auto& p = window_->password_entry;
  const auto password = probe_->element_at_point(p.centre_x(), p.centre_y());
  ASSERT_TRUE(password);
  EXPECT_EQ(password->role, "edit");
  EXPECT_TRUE(password->sensitive);
  ASSERT_TRUE(password->bounds);
  EXPECT_EQ(password->bounds->y, p.y);
  const auto& n = window_->name_entry;
  const auto name = probe_->element_at_point(n.centre_x(), n.centre_y());
  ASSERT_TRUE(name);
  EXPECT_EQ(name->role, "edit");
  EXPECT_FALSE(name->sensitive);
}

// Nothing here moves the focus or waits for it: the password entry must already have it when SetUp
// returns.
TEST_P(AtspiTest, TheFocusedPasswordEntryIsReportedWithAWindowManager) {
  const auto focused = probe_->focused_element();
  if (!display_->has_window_manager()) {
    // Without a window manager no window is active and nothing has the focus.
    EXPECT_EQ(focused, std::nullopt);
    return;
  }
  ASSERT_TRUE(focused);
  EXPECT_EQ(focused->role, "edit");
  EXPECT_TRUE(focused->sensitive);
  EXPECT_EQ(focused->bounds->y, window_->password_entry.y);
}

TEST_P(AtspiTest, AnotherThreadGetsItsOwnClientOfTheSameProbe) {
  const auto& b = window_->button;
  std::optional<capture_backend::UiElement> seen;
  // The join comes before seen is read, so the variable needs no lock.
  std::thread([&] { seen = probe_->element_at_point(b.centre_x(), b.centre_y()); }).join();
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->name, "Log in");
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, AtspiTest,
                         ::testing::Values(XvfbDisplay::WindowManager::None, XvfbDisplay::WindowManager::Openbox),
                         [](const auto& info) {
                           // GoogleTest needs a distinct name for each value. Any value other than
                           // None is called "Openbox" here, so a third one needs its own branch.
                           return info.param == XvfbDisplay::WindowManager::None ? "NoWindowManager" : "Openbox";
                         });

// Without a client the probe still answers from the window system alone. No window is opened on
// this display, so the point gives the same element as one built from no window at all.
TEST(AtspiWithoutABus, NoClientAndOnlyWindowBasedElements) {
  std::string error;
  auto display = XvfbDisplay::start(XvfbDisplay::WindowManager::None, &error);
  ASSERT_TRUE(display) << error;
  platform::linux_desktop::X11WindowSystem windows(display->name());
  platform::linux_desktop::AtspiProbeOptions options;
  options.probe_path = LARKPIN_ATSPI_PROBE;
  // A session bus that does not exist, so nothing is launched on demand.
  options.environment = {{"DISPLAY", display->name()},
                         {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/larkpin-test-bus"}};
  platform::linux_desktop::AtspiAccessibility accessibility(windows, options);
  EXPECT_EQ(accessibility.create_client(), nullptr);
  capture_backend::AccessibilityProbe probe(accessibility, windows);
  // No window there either: only the bare desktop.
  EXPECT_EQ(probe.element_at_point(5, 5), capture_backend::bare_element_at(std::nullopt, std::nullopt));
}

}  // namespace
}  // namespace larkpin
