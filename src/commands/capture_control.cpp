/*
 * Applies a capture action to the desktop or the device manager and answers with a session
 * snapshot. The desktop path also keeps the companion's session in step with the capture and
 * publishes each successful result through emit_smart_capture_updated, while the device path
 * returns its manager's result directly. Target selection wraps the manager's callback in an
 * awaitable task, and the status helpers tell whether either side has a capture under way.
 */
#include "commands/capture_control.h"

#include "commands/app.h"
#include "commands/internal/target_selection.h"
#include "commands/menu_bar.h"

namespace larkpin::commands {

void emit_smart_capture_updated(App& app, const SessionSnapshot& snapshot) {
  // The menu bar is refreshed first and does not depend on the event. The result of emit is
  // discarded, so a failed event does not turn a successful action into a failure.
  refresh_menu_bar(app, CaptureSide::Desktop, snapshot.status);
  (void)app.emit(events::kSmartCaptureUpdated, capture_records::snapshot_text(snapshot));
}

CaptureResult<SessionSnapshot> run_capture_action(App& app, CaptureSide side, CaptureAction action) {
  if (side == CaptureSide::Device) {
    auto& manager = app.state<DeviceCaptureManager>();
    switch (action) {
      case CaptureAction::Start: return manager.start_recording(app);
      case CaptureAction::Pause: return manager.pause_session(app);
      case CaptureAction::Resume: return manager.resume_session(app);
      case CaptureAction::ManualStep: return manager.create_manual_step(app);
      case CaptureAction::Finalize: return manager.finalize_session(app);
    }
  }
  auto& manager = app.state<SmartCaptureManager>();
  CaptureResult<SessionSnapshot> result;
  switch (action) {
    case CaptureAction::Start:
      result = manager.start_recording(app);
      // Returns before the companion is told, so a companion session begins only with a capture
      // that did start and whose session id is known.
      if (!result) return result;
      app.state<CompanionManager>().begin_session(result->session_id);
      break;
    case CaptureAction::Pause: result = manager.pause_session(); break;
    case CaptureAction::Resume: result = manager.resume_session(); break;
    case CaptureAction::ManualStep: {
      // The request's own result is used just for its error. The snapshot to answer with is read
      // separately, and having none is reported as an invalid state.
      auto queued = manager.request_manual_step();
      if (!queued) return std::unexpected(queued.error());
      auto snapshot = manager.snapshot();
      if (!snapshot) return std::unexpected(CaptureCommandError::invalid_state("활성 세션이 없습니다."));
      result = std::move(*snapshot);
      break;
    }
    case CaptureAction::Finalize:
      result = manager.finalize_session(app);
      // A failed finalize leaves the companion session open, so it is still there when finalize is
      // tried again.
      if (!result) return result;
      app.state<CompanionManager>().end_session();
      break;
  }
  // Catches a failed pause or resume; the other actions have already returned their errors above.
  // Nothing is published for a failure.
  if (!result) return result;
  emit_smart_capture_updated(app, *result);
  return result;
}

async::Task<CaptureResult<SessionSnapshot>> select_smart_target(App& app, TargetRequest request) {
  auto& manager = app.state<SmartCaptureManager>();
  App* handle = &app;
  // The closure owns the request, and the manager is given a completion that resumes this task
  // with the result.
  std::function<void(std::function<void(CaptureResult<SessionSnapshot>)>)> start =
      [handle, &manager, request = std::move(request)](std::function<void(CaptureResult<SessionSnapshot>)> done) {
        manager.select_target(*handle, request, std::move(done));
      };
  auto selecting = async::await_callback<CaptureResult<SessionSnapshot>>(app.runtime(), std::move(start));
  auto selected = co_await std::move(selecting);
  co_return selected;
}

bool is_active_snapshot(const std::optional<SessionSnapshot>& snapshot) {
  return snapshot && capture_records::is_active(snapshot->status);
}

bool is_active_status(const std::optional<SessionStatus>& status) {
  return status && capture_records::is_active(*status);
}

std::optional<SessionStatus> active_capture_status(App& app) {
  // The desktop side is asked first, so its status wins if both are active. try_state gives a null
  // pointer for a manager that is not there, and that side is skipped.
  if (auto* smart = app.try_state<SmartCaptureManager>()) {
    auto s = smart->snapshot();
    if (is_active_snapshot(s)) return s->status;
  }
  // The device side's published status: the tray and the quit ask it on the
  // main loop while a device tool may run.
  if (auto* device = app.try_state<DeviceCaptureManager>()) {
    auto status = device->session_status();
    if (is_active_status(status)) return status;
  }
  return std::nullopt;
}

}  // namespace larkpin::commands
