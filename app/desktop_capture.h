#pragma once
// The desktop capture of this program: the X11 facilities, the capture
// back-end over them and the smart capture manager behind the command
// layer. One of the program's managed states (program_states.h).

#include <memory>
#include <string>

#include "commands/app.h"

namespace larkpin::app {

// What the registered managers need kept alive, as long as the application.
class DesktopCapture {
 public:
  virtual ~DesktopCapture() = default;
};

// Registers the smart capture manager, the window catalogue and the display
// server's answer in the application's states, over the display (DISPLAY
// when the name is empty) that the first of them to need it connects to. On
// XWayland the manager refuses every capture with "unsupported_platform";
// without a display it is a stand-in that refuses everything.
std::unique_ptr<DesktopCapture> install_desktop_capture(commands::App& app, const std::string& display_name);

}  // namespace larkpin::app
