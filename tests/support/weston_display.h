#pragma once
// A private Wayland session for tests: Debian's weston on its headless
// back-end with XWayland, 1280 × 800, its socket in a runtime folder of its
// own (mode 0700). X clients reach it through the XWayland display named
// here, as the program does on a Wayland desktop. Everything ends with the
// object.

#include <memory>
#include <optional>
#include <string>

#include "support/child_process.h"

namespace larkpin::test_support {

class WestonDisplay {
 public:
  // Empty (with the reason in error) when weston or XWayland cannot be started.
  static std::unique_ptr<WestonDisplay> start(std::string* error = nullptr);
  ~WestonDisplay();

  const std::string& name() const { return name_; }  // ":N", the XWayland display
  Environment environment() const { return {{"DISPLAY", name_}}; }

 private:
  WestonDisplay() = default;
  std::string runtime_dir_;
  std::string name_;
  std::optional<ChildProcess> compositor_;
};

}  // namespace larkpin::test_support
