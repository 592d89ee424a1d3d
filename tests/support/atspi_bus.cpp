/*
 * Starts a private D-Bus session bus with the accessibility bus on it, and opens a GTK window for
 * tests to act on. The bus address read from the daemon goes into environment(), which the
 * launcher, the readiness probe and the test window all need, so the daemon must come first.
 * Failures return an empty result with the reason in the optional error string.
 */
#include "support/atspi_bus.h"

#include <cstdio>
#include <thread>

namespace larkpin::test_support {

namespace {

using namespace std::chrono_literals;

constexpr const char* kLauncher = "/usr/libexec/at-spi-bus-launcher";

}  // namespace

// On each failure the half-built bus is destroyed with its unique_ptr, which also ends the
// children already stored in it.
std::unique_ptr<AtspiBus> AtspiBus::start(const std::string& display, std::string* error) {
  auto fail = [&](std::string why) -> std::unique_ptr<AtspiBus> {
    if (error) *error = std::move(why);
    return nullptr;
  };
  auto bus = std::unique_ptr<AtspiBus>(new AtspiBus);
  bus->display_ = display;
  std::string why;
  auto daemon = ChildProcess::start(
      {{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}, {}, true, false, false}, &why);
  if (!daemon) return fail(why);
  bus->session_bus_.emplace(std::move(*daemon));
  const auto address = bus->session_bus_->read_line(10s);
  if (!address || address->empty()) return fail("dbus-daemon printed no address");
  bus->address_ = *address;

  auto launcher = ChildProcess::start({{kLauncher, "--launch-immediately"}, bus->environment(), false, false, false},
                                      &why);
  if (!launcher) return fail(why);
  bus->launcher_.emplace(std::move(*launcher));
  // Ready once the launcher answers for the accessibility bus's address.
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  // The launcher may run before its service answers, so the call is repeated every 50 ms until a
  // reply holds a unix: address.
  while (std::chrono::steady_clock::now() < deadline) {
    std::string out;
    const int rc = run_program({"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                                "org.a11y.Bus.GetAddress"},
                               bus->environment(), 5s, &out);
    if (rc == 0 && out.find("unix:") != std::string::npos) return bus;
    std::this_thread::sleep_for(50ms);
  }
  return fail("the accessibility bus did not start");
}

// The launcher is a client of the session bus, so it is stopped while that bus still runs.
AtspiBus::~AtspiBus() {
  launcher_.reset();
  session_bus_.reset();
}

Environment AtspiBus::environment() const {
  return {{"DISPLAY", display_}, {"DBUS_SESSION_BUS_ADDRESS", address_}};
}

std::optional<GtkTestWindow> GtkTestWindow::open(const Environment& environment, std::string* error) {
  // Debian's interpreter: it has the gi bindings.
  auto process = ChildProcess::start({{"/usr/bin/python3", LARKPIN_GTK_TEST_WINDOW}, environment, true, true, true},
                                     error);
  if (!process) return std::nullopt;
  GtkTestWindow window{std::move(*process), {}, {}, {}};
  // The 20 s limit applies to each line, not to the whole start.
  for (;;) {
    const auto line = window.process.read_line(20s);
    if (!line) {
      if (error) *error = "the GTK test window did not report";
      return std::nullopt;
    }
    if (*line == "ready") return window;
    char label[32];
    Rect r;
    // The width 31 leaves room for the terminating null in label. Lines of another shape are
    // skipped.
    if (std::sscanf(line->c_str(), "%31s %d %d %d %d", label, &r.x, &r.y, &r.width, &r.height) != 5) continue;
    const std::string which(label);
    if (which == "name") window.name_entry = r;
    if (which == "password") window.password_entry = r;
    if (which == "button") window.button = r;
  }
}

}  // namespace larkpin::test_support
