/*
 * Stands between callers and a desktop capture that must not start. RefusingSmartCaptureManager
 * answers selection and start with its stored refusal and passes the other session and recovery
 * calls to the manager behind it, if there is one. The free functions supply the refusal of the
 * display server and the error for a display that cannot be opened.
 */
#include "commands/refusing_capture.h"

#include "commands/app.h"

namespace larkpin::commands {

std::optional<CaptureApiError> display_server_refusal(App& app) {
  auto* display = app.try_state<DisplayServerCapture>();
  // Having no managed DisplayServerCapture reads the same as one that allows capture.
  return display ? display->refusal() : std::nullopt;
}

CaptureCommandError unreachable_display_error() {
  return CaptureCommandError{CaptureErrorCode::CaptureFailed,
                             "화면을 캡처할 수 없습니다. 디스플레이에 연결하지 못했습니다 (the X display cannot be opened).",
                             Recovery::None};
}

RefusingSmartCaptureManager::RefusingSmartCaptureManager(CaptureCommandError refusal,
                                                         std::shared_ptr<SmartCaptureManager> behind)
    : refusal_(std::move(refusal)), behind_(std::move(behind)) {}

std::optional<SessionSnapshot> RefusingSmartCaptureManager::snapshot() {
  // A snapshot has no error channel, so a missing manager shows as no session.
  return behind_ ? behind_->snapshot() : std::nullopt;
}

// Does not look at behind_: the refusal holds even when a real manager is there.
CaptureResult<SessionSnapshot> RefusingSmartCaptureManager::start_recording(App&) {
  return std::unexpected(refusal_);
}

void RefusingSmartCaptureManager::select_target(App&, TargetRequest,
                                                std::function<void(CaptureResult<SessionSnapshot>)> done) {
  // Hands over a copy, since refusal_ must serve later calls, and runs done before returning.
  done(std::unexpected(refusal_));
}

CaptureResult<SessionSnapshot> RefusingSmartCaptureManager::pause_session() {
  if (!behind_) return std::unexpected(refusal_);
  return behind_->pause_session();
}

CaptureResult<SessionSnapshot> RefusingSmartCaptureManager::resume_session() {
  if (!behind_) return std::unexpected(refusal_);
  return behind_->resume_session();
}

CaptureResult<void> RefusingSmartCaptureManager::request_manual_step() {
  if (!behind_) return std::unexpected(refusal_);
  return behind_->request_manual_step();
}

CaptureResult<void> RefusingSmartCaptureManager::forward_companion_event(capture_records::CompanionSemanticEvent) {
  // Answers with the no-session error, not refusal_, and the event is dropped.
  return std::unexpected(CaptureCommandError::invalid_state(capture_records::kNoActiveDesktopSession));
}

CaptureResult<SessionSnapshot> RefusingSmartCaptureManager::finalize_session(App& app) {
  if (!behind_) return std::unexpected(refusal_);
  return behind_->finalize_session(app);
}

// The main use of behind_: captures interrupted earlier can still be listed, preserved or
// discarded while new ones are refused.
CaptureResult<std::vector<RecoverableSession>> RefusingSmartCaptureManager::recoverable_sessions(App& app) {
  if (!behind_) return std::unexpected(refusal_);
  return behind_->recoverable_sessions(app);
}

CaptureResult<std::string> RefusingSmartCaptureManager::preserve_recovered_capture(App& app,
                                                                                   const std::string& session_id) {
  if (!behind_) return std::unexpected(refusal_);
  return behind_->preserve_recovered_capture(app, session_id);
}

CaptureResult<void> RefusingSmartCaptureManager::discard_recovered_capture(App& app, const std::string& session_id) {
  if (!behind_) return std::unexpected(refusal_);
  return behind_->discard_recovered_capture(app, session_id);
}

}  // namespace larkpin::commands
