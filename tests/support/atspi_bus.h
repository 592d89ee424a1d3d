#pragma once
// A private session bus with the accessibility bus launched on it, for a
// display: dbus-daemon, then at-spi-bus-launcher --launch-immediately. The
// environment() is what a GTK application or an AT-SPI client of this bus
// needs. Everything ends with the object.

#include <memory>
#include <optional>
#include <string>

#include "support/child_process.h"

namespace larkpin::test_support {

class AtspiBus {
 public:
  static std::unique_ptr<AtspiBus> start(const std::string& display, std::string* error = nullptr);
  ~AtspiBus();

  const std::string& session_address() const { return address_; }
  Environment environment() const;

 private:
  AtspiBus() = default;
  std::string display_;
  std::string address_;
  std::optional<ChildProcess> session_bus_;
  std::optional<ChildProcess> launcher_;
};

// The GTK 3 test window: a name entry, a password entry (focused) and a
// "Log in" button. Its lines report the widgets' screen rectangles.
struct GtkTestWindow {
  struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    int centre_x() const { return x + width / 2; }
    int centre_y() const { return y + height / 2; }
  };
  ChildProcess process;
  Rect name_entry;
  Rect password_entry;
  Rect button;

  static std::optional<GtkTestWindow> open(const Environment& environment, std::string* error = nullptr);
};

}  // namespace larkpin::test_support
