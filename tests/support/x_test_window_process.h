#pragma once
// Starts the X11 test window program on a display and waits until its
// window is mapped and drawn.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace larkpin::test_support {

struct XTestWindowOptions {
  std::string title;
  int x = 0;
  int y = 0;
  int width = 200;
  int height = 150;
  std::optional<int> pattern_seed;      // the test pattern (the default, seed 0)
  std::optional<std::uint32_t> colour;  // or one colour, 0xRRGGBB
  std::string type = "normal";          // "normal", "utility", "dock"
  bool set_pid = true;
  bool iconic = false;
};

class XTestWindow {
 public:
  // Empty when the program does not start or its window does not appear.
  static std::optional<XTestWindow> open(const std::string& display, const XTestWindowOptions& options,
                                         std::string* error = nullptr);
  std::uint32_t id() const { return id_; }
  pid_t pid() const { return process_.pid(); }
  // The next line the window program printed ("button 1", …).
  std::optional<std::string> next_report(std::chrono::milliseconds timeout) { return process_.read_line(timeout); }
  void close() { process_.stop(); }

 private:
  XTestWindow(ChildProcess process, std::uint32_t id) : process_(std::move(process)), id_(id) {}
  ChildProcess process_;
  std::uint32_t id_ = 0;
};

}  // namespace larkpin::test_support
