#pragma once
// The one way a smart capture target is chosen, shared by the page's
// selection commands and the tray's record items.

#include "commands/app.h"
#include "commands/internal/async.h"
#include "commands/managers.h"

namespace larkpin::commands {

// Asks the smart capture manager for the target and resumes on a worker with
// its answer.
async::Task<CaptureResult<SessionSnapshot>> select_smart_target(App& app, TargetRequest request);

}  // namespace larkpin::commands
