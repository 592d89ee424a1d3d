#pragma once
// run_capture_action: the one routine that applies Start, Pause,
// Resume, ManualStep or Finalize to the smart or the device capture manager,
// shared by the capture commands, the tray and finalize_smart_capture; and
// emit_smart_capture_updated: tray refresh, then the event.

#include <cstdint>

#include "commands/capture_side.h"
#include "commands/managers.h"

namespace larkpin::commands {

enum class CaptureAction : std::uint8_t { Start, Pause, Resume, ManualStep, Finalize };

CaptureResult<SessionSnapshot> run_capture_action(App& app, CaptureSide side, CaptureAction action);
void emit_smart_capture_updated(App& app, const SessionSnapshot& snapshot);

// True when a snapshot exists whose status is recording, paused or finalizing.
bool is_active_snapshot(const std::optional<SessionSnapshot>& snapshot);
// The same for a status alone, as the device side publishes it.
bool is_active_status(const std::optional<SessionStatus>& status);
// The smart snapshot's status when active, else the device session's when active.
std::optional<SessionStatus> active_capture_status(App& app);

}  // namespace larkpin::commands
