#pragma once
// The smart capture manager as the command layer reaches it: settings,
// tray and "smart-capture-updated" through the application handle, the
// asynchronous selection on the blocking pool, and recovery told which
// folder belongs to the session in progress.

#include <memory>

#include "shell/app.h"
#include "shell/managers.h"
#include "smart_capture/manager/smart_capture_manager.h"

namespace larkpin::smart_capture {

class ShellSessionHost final : public SessionHost {
 public:
  explicit ShellSessionHost(shell::App& app) : app_(app) {}
  std::expected<std::filesystem::path, std::string> effective_capture_root() override;
  void publish(const SessionSnapshot& snapshot) override;

 private:
  shell::App& app_;
};

struct ShellCaptureFacilities {
  CaptureBackend& backend;
  ElementProbe& probe;
  InputMonitorStarter& input;
  platform::FileSystem& files;
  MonotonicClock& clock;
};

class ShellSmartCaptureManager final : public shell::SmartCaptureManager {
 public:
  ShellSmartCaptureManager(shell::App& app, ShellCaptureFacilities facilities);

  std::optional<SessionSnapshot> snapshot() override;
  shell::CaptureResult<SessionSnapshot> start_recording(shell::App& app) override;
  shell::CaptureResult<SessionSnapshot> pause_session() override;
  shell::CaptureResult<SessionSnapshot> resume_session() override;
  shell::CaptureResult<void> request_manual_step() override;
  shell::CaptureResult<SessionSnapshot> finalize_session(shell::App& app) override;
  void select_target(shell::App& app, shell::TargetRequest request, capture_records::NativeSource source,
                     std::function<void(shell::CaptureResult<SessionSnapshot>)> done) override;
  shell::CaptureResult<std::vector<capture_records::RecoverableSession>> recoverable_sessions(shell::App& app) override;
  shell::CaptureResult<std::string> preserve_recovered_capture(shell::App& app, const std::string& session_id) override;
  shell::CaptureResult<void> discard_recovered_capture(shell::App& app, const std::string& session_id) override;

  // The browser link forwards page events here.
  smart_capture::SmartCaptureManager& manager() { return *manager_; }

 private:
  ShellSessionHost host_;
  platform::FileSystem& files_;
  std::unique_ptr<smart_capture::SmartCaptureManager> manager_;
};

// The kind a selection asks for: the primary display, or a window that is a
// plain desktop window or the window of a mirrored device.
TargetKind requested_target_kind(const shell::TargetRequest& request, const capture_records::NativeSource& source);

}  // namespace larkpin::smart_capture
