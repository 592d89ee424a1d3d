#pragma once
// A private virtual display for tests: Xvfb on a display number it picks
// itself (-displayfd, so parallel tests never race for one), 1920 × 1080 at
// 24 bits, no TCP, optionally with the openbox window manager (one desktop as
// configured on the machine, or two of its own). The display and the window
// manager end with the object.

#include <memory>
#include <string>

#include "support/child_process.h"

struct xcb_connection_t;

namespace larkpin::test_support {

class XvfbDisplay {
 public:
  // OpenboxTwoDesktops switches desktops without showing the desktop's name,
  // so nothing covers the screen after a switch.
  enum class WindowManager { None, Openbox, OpenboxTwoDesktops };

  // Empty (with the reason in error) when Xvfb or the window manager cannot
  // be started.
  static std::unique_ptr<XvfbDisplay> start(WindowManager window_manager = WindowManager::None,
                                            std::string* error = nullptr);
  ~XvfbDisplay();

  const std::string& name() const { return name_; }  // ":N"
  Environment environment() const { return {{"DISPLAY", name_}}; }
  bool has_window_manager() const { return window_manager_.has_value(); }

 private:
  XvfbDisplay() = default;
  std::string name_;
  std::optional<ChildProcess> server_;
  std::optional<ChildProcess> window_manager_;
  std::string window_manager_config_;  // a file of ours, removed at the end
  xcb_connection_t* probe_connection_ = nullptr;
};

// Whether a program is installed (for skip messages).
bool program_available(const std::string& program);

}  // namespace larkpin::test_support
