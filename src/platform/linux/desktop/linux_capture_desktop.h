#pragma once
// Every desktop facility of the capture back-end on Linux, made once at
// start-up for one X display and handed down by reference.

#include <string>

#include "platform/linux/desktop/atspi_accessibility.h"
#include "platform/linux/desktop/linux_process_info.h"
#include "platform/linux/desktop/x11_frame_source.h"
#include "platform/linux/desktop/x11_input_source.h"
#include "platform/linux/desktop/x11_window_system.h"

namespace larkpin::platform::linux_desktop {

struct LinuxCaptureDesktop {
  // Empty display name: the DISPLAY variable.
  explicit LinuxCaptureDesktop(const std::string& display_name = {}, AtspiProbeOptions accessibility_options = {})
      : windows(display_name),
        frames(display_name),
        input(display_name),
        accessibility(windows, std::move(accessibility_options)) {}

  X11WindowSystem windows;
  X11FrameSource frames;
  LinuxProcessInfo processes;
  X11InputSource input;
  AtspiAccessibility accessibility;
};

}  // namespace larkpin::platform::linux_desktop
