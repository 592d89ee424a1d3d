#pragma once
// The smart capture manager as the command layer reaches it: settings,
// tray and "smart-capture-updated" through the application handle, the
// asynchronous selection on the blocking pool, and recovery told which
// folders belong to the sessions in progress, desktop and device.

#include <memory>

#include "commands/app.h"
#include "capture_backend/video/video_recorder.h"
#include "commands/managers.h"
#include "smart_capture/manager/smart_capture_manager.h"

namespace larkpin::smart_capture {

class CommandsSessionHost final : public SessionHost {
 public:
  explicit CommandsSessionHost(commands::App& app) : app_(app) {}
  std::expected<std::filesystem::path, std::string> effective_capture_root() override;
  void publish(const SessionSnapshot& snapshot) override;

 private:
  commands::App& app_;
};

struct ShellCaptureFacilities {
  CaptureBackend& backend;
  ElementProbe& probe;
  InputMonitorStarter& input;
  platform::FileSystem& files;
  capture_folder::MonotonicClock& clock;
  // Records the clips of video mode.
  capture_backend::VideoRecorderStarter& video;
};

// What a start in the settings' capture mode records beside its steps: in
// video mode the clips, with the settings' clip timing and sound choice read
// at that start; nothing in still mode.
ClipControlFactory clip_controls_for_settings(commands::App& app, capture_backend::VideoRecorderStarter& video,
                                              platform::FileSystem& files);

class CommandsSmartCaptureManager final : public commands::SmartCaptureManager {
 public:
  CommandsSmartCaptureManager(commands::App& app, ShellCaptureFacilities facilities);

  std::optional<SessionSnapshot> snapshot() override;
  commands::CaptureResult<SessionSnapshot> start_recording(commands::App& app) override;
  commands::CaptureResult<SessionSnapshot> pause_session() override;
  commands::CaptureResult<SessionSnapshot> resume_session() override;
  commands::CaptureResult<void> request_manual_step() override;
  commands::CaptureResult<void> forward_companion_event(capture_records::CompanionSemanticEvent event) override;
  commands::CaptureResult<SessionSnapshot> finalize_session(commands::App& app) override;
  void select_target(commands::App& app, TargetRequest request,
                     std::function<void(commands::CaptureResult<SessionSnapshot>)> done) override;
  commands::CaptureResult<std::vector<capture_records::RecoverableSession>> recoverable_sessions(commands::App& app) override;
  commands::CaptureResult<std::string> preserve_recovered_capture(commands::App& app, const std::string& session_id) override;
  commands::CaptureResult<void> discard_recovered_capture(commands::App& app, const std::string& session_id) override;

 private:
  CommandsSessionHost host_;
  platform::FileSystem& files_;
  std::unique_ptr<smart_capture::SmartCaptureManager> manager_;
};

}  // namespace larkpin::smart_capture
