#pragma once
// Where the test host gets its managers: every manager that is built, and
// the stand-ins for the subsystems that are not. The one place to plug a real
// manager in.

#include <memory>

#include "desktop_capture.h"
#include "commands/app.h"

namespace larkpin::host {

// Answers the desktop capture it registered (none without a display); the
// caller keeps it as long as the application.
std::unique_ptr<app::DesktopCapture> register_managers(commands::App& app);

}  // namespace larkpin::host
