// Which display server the window system reached: Xvfb, a plain X server,
// and weston's XWayland, each with and without a session environment that
// says Wayland.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

#include "platform/linux/desktop/x11_window_system.h"
#include "support/weston_display.h"
#include "support/xvfb_display.h"

namespace {

using larkpin::platform::DisplayServer;
using larkpin::platform::linux_desktop::X11WindowSystem;
using larkpin::test_support::WestonDisplay;
using larkpin::test_support::XvfbDisplay;

// The session's variables for the length of one case.
class SessionEnvironment {
 public:
  // With false the constructor touches nothing. The destructor unsets both names either way, so a
  // row that set them leaves none behind for the next row.
  explicit SessionEnvironment(bool says_wayland) {
    if (!says_wayland) return;
    ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    ::setenv("XDG_SESSION_TYPE", "wayland", 1);
  }
  ~SessionEnvironment() {
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("XDG_SESSION_TYPE");
  }
};

TEST(X11DisplayServer, IsAskedOfTheServerAndNotOfTheSessionVariables) {
  std::string error;
  auto xvfb = XvfbDisplay::start(XvfbDisplay::WindowManager::None, &error);
  if (!xvfb) GTEST_SKIP() << "no virtual display: " << error;
  auto weston = WestonDisplay::start(&error);
  if (!weston) GTEST_SKIP() << "no Wayland session: " << error;

  struct Case {
    const char* what;
    std::string display;
    bool session_says_wayland;
    DisplayServer expected;
  };
  // The expected value follows the display and not the flag. Row two, for instance, says Wayland
  // over Xvfb and still wants X11, and row four says nothing over weston and still wants XWayland.
  const Case cases[] = {
      {"Xvfb", xvfb->name(), false, DisplayServer::X11},
      {"Xvfb in a session whose variables say Wayland", xvfb->name(), true, DisplayServer::X11},
      {"weston's XWayland", weston->name(), true, DisplayServer::XWayland},
      {"weston's XWayland without the session variables", weston->name(), false, DisplayServer::XWayland},
  };
  for (const Case& c : cases) {
    // Declared before the window system, so the variables are in place when it connects and are
    // unset after it is destroyed.
    SessionEnvironment environment(c.session_says_wayland);
    X11WindowSystem windows(c.display);
    // A failed connection ends the whole test, because the server kind is read from this object
    // next. A wrong kind fails its own row and the loop goes on.
    ASSERT_TRUE(windows.connected()) << c.what;
    EXPECT_EQ(windows.display_server(), c.expected) << c.what;
  }
}

}  // namespace
