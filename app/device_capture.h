#pragma once
// The device capture of this program: adb and simctl as child processes of
// the POSIX process runner, behind the command layer. One of the program's
// managed states (program_states.h).

#include <memory>

#include "commands/app.h"
#include "commands/managers.h"

namespace larkpin::app {

// The manager with the runner, file system and clock it uses, all owned by
// the returned state.
std::shared_ptr<commands::DeviceCaptureManager> make_device_capture(commands::App& app);

}  // namespace larkpin::app
