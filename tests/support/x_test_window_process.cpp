/*
 * Builds a command line from the options, runs the test window program with it on the given
 * display, and reads the window's id from the first line the program prints.
 */
#include "support/x_test_window_process.h"

#include <cstdio>

namespace larkpin::test_support {

std::optional<XTestWindow> XTestWindow::open(const std::string& display, const XTestWindowOptions& o,
                                             std::string* error) {
  std::vector<std::string> argv = {LARKPIN_X_TEST_WINDOW,   "--title", o.title, "--x", std::to_string(o.x),
                                   "--y",                   std::to_string(o.y),  "--width",
                                   std::to_string(o.width), "--height", std::to_string(o.height),
                                   "--type",                o.type};
  // A colour wins over a pattern seed when both are set.
  if (o.colour) {
    char hex[8];
    // The mask keeps the text to six digits, so it fits the buffer with its terminator: 0xFF00FF80
    // becomes "00FF80".
    std::snprintf(hex, sizeof hex, "%06X", *o.colour & 0xFFFFFF);
    argv.insert(argv.end(), {"--colour", hex});
  } else {
    argv.insert(argv.end(), {"--pattern", std::to_string(o.pattern_seed.value_or(0))});
  }
  if (!o.set_pid) argv.push_back("--no-pid");
  if (o.iconic) argv.push_back("--iconic");
  auto process = ChildProcess::start({argv, {{"DISPLAY", display}}, true, true, true}, error);
  if (!process) return std::nullopt;
  const auto line = process->read_line(std::chrono::seconds(10));
  std::uint32_t id = 0;
  // "window 4194305" yields id 4194305; a first line of another form fails at once, with no later
  // line tried.
  if (!line || std::sscanf(line->c_str(), "window %u", &id) != 1) {
    if (error) *error = "the test window did not appear";
    return std::nullopt;
  }
  return XTestWindow(std::move(*process), id);
}

}  // namespace larkpin::test_support
