#pragma once
// The desktop capture of this program: the X11 facilities, the capture
// back-end over them and the smart capture manager behind the command
// layer. Shared by the program and the headless test host.

#include <memory>
#include <string>

#include "commands/app.h"
#include "commands/managers.h"

namespace larkpin::app {

class DesktopCapture {
 public:
  // Connects to the display (DISPLAY when the name is empty). Without a
  // display there is nothing to capture: answers none, and the capture
  // commands keep their stand-ins.
  static std::unique_ptr<DesktopCapture> open(const std::string& display_name);
  virtual ~DesktopCapture() = default;

  // Registers the smart capture manager and the window catalogue in the
  // application's states; both live as long as this object.
  virtual void install(commands::App& app) = 0;
};

}  // namespace larkpin::app
