#pragma once
// The desktop capture where the display cannot be captured. When the
// capture's own connection to the display cannot be opened there is no smart
// capture manager at all; when the display server lets no client read the
// screen or the input (XWayland, a Wayland session's X server) the real
// manager is there, for the captures interrupted earlier, but nothing may
// start on it. The capability answer and the picker reach no manager: they
// ask the managed state below about the second case.

#include <memory>
#include <optional>

#include "commands/managers.h"

namespace larkpin::commands {

// Whether the display server itself forbids capture: capture_support then
// answers `supported` false and capture_with_picker refuses with it. Asked at
// each answer, not known from the start, since finding it out means reaching
// the display, which waits for the first answer that needs it.
class DisplayServerCapture {
 public:
  virtual ~DisplayServerCapture() = default;
  // None when the display server lets the capture read the screen and input.
  virtual std::optional<CaptureApiError> refusal() = 0;
};

// The managed display server's refusal; none when it lets the capture read
// the screen, or when none is managed.
std::optional<CaptureApiError> display_server_refusal(App& app);

// The capture's own connection to the display could not be opened, though
// the shell's could: "capture_failed" / "none", since only a new start of
// the program connects again.
CaptureCommandError unreachable_display_error();

// Target selection and the start, which read the display, refuse with the
// record it was made with. The other operations go to the manager behind it
// (a session never exists there, so they answer as with none), or without
// one refuse in the same way; the snapshot is then none. A page event is
// refused as by a capture without a session, behind it or not.
class RefusingSmartCaptureManager final : public SmartCaptureManager {
 public:
  explicit RefusingSmartCaptureManager(CaptureCommandError refusal,
                                       std::shared_ptr<SmartCaptureManager> behind = nullptr);

  std::optional<SessionSnapshot> snapshot() override;
  CaptureResult<SessionSnapshot> start_recording(App& app) override;
  CaptureResult<SessionSnapshot> pause_session() override;
  CaptureResult<SessionSnapshot> resume_session() override;
  CaptureResult<void> request_manual_step() override;
  CaptureResult<void> forward_companion_event(capture_records::CompanionSemanticEvent event) override;
  CaptureResult<SessionSnapshot> finalize_session(App& app) override;
  void select_target(App& app, TargetRequest request,
                     std::function<void(CaptureResult<SessionSnapshot>)> done) override;
  CaptureResult<std::vector<RecoverableSession>> recoverable_sessions(App& app) override;
  CaptureResult<std::string> preserve_recovered_capture(App& app, const std::string& session_id) override;
  CaptureResult<void> discard_recovered_capture(App& app, const std::string& session_id) override;

 private:
  const CaptureCommandError refusal_;
  const std::shared_ptr<SmartCaptureManager> behind_;
};

// The window list where no display was reached.
class NoCaptureWindows final : public CaptureWindowCatalog {
 public:
  std::vector<CaptureWindowOption> list_capture_windows() override { return {}; }
};

}  // namespace larkpin::commands
