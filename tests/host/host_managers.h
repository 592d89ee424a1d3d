#pragma once
// Where the test host gets its managers: every manager that is built, and
// the stand-ins for the subsystems that are not. The one place to plug a real
// manager in.

#include "shell/app.h"

namespace larkpin::host {

void register_managers(shell::App& app);

}  // namespace larkpin::host
