/*
 * Connects the smart capture manager to the command layer. Session commands go straight to the
 * manager, which reaches settings and the page through the session host. Target selection runs on
 * the blocking pool and reports through a callback. The recovery commands bypass the manager's
 * session logic: they work on the files directly, with a context gathered from the settings and
 * the folders currently in use.
 */
#include "smart_capture/commands_adapter/commands_smart_capture.h"

#include "commands/capture_control.h"
#include "commands/settings.h"
#include "smart_capture/recovery/recovery.h"
#include "smart_capture/worker/clip_recorder.h"

namespace larkpin::smart_capture {

// Asks the settings at each call rather than keeping the folder; of a failure only the message is
// passed on.
std::expected<std::filesystem::path, std::string> CommandsSessionHost::effective_capture_root() {
  auto root = app_.state<commands::SettingsManager>().effective_capture_root(app_);
  if (!root) return std::unexpected(root.error().message);
  return *root;
}

void CommandsSessionHost::publish(const SessionSnapshot& snapshot) { commands::emit_smart_capture_updated(app_, snapshot); }

// Gives the factory that starts clip recording for a session, or an empty one when the capture
// mode is not Video, so the receiver has to test it before calling.
ClipControlFactory clip_controls_for_settings(commands::App& app, capture_backend::VideoRecorderStarter& video,
                                              platform::FileSystem& files) {
  auto& settings = app.state<commands::SettingsManager>();
  if (settings.capture_mode() != capture_records::CaptureMode::Video) return {};
  const commands::ClipTiming timing = settings.clip_timing();
  const auto sound = settings.capture_audio() ? capture_backend::SoundInclusion::With
                                              : capture_backend::SoundInclusion::Without;
  // Timing and sound are captured by value: a settings change after this point does not reach a
  // factory already made. The recorder starter and the file system are captured by reference and
  // must outlive it.
  return [&video, &files, timing, sound](const ResolvedTarget& target, const platform::FolderRoot& directory)
             -> std::expected<std::unique_ptr<ClipControl>, capture_records::CaptureCommandError> {
    auto clips = ClipRecorder::start(video, files, target, directory,
                                     ClipTimingMs{timing.join_window_ms, timing.clip_length_ms}, sound);
    if (!clips) return std::unexpected(std::move(clips.error()));
    return std::unique_ptr<ClipControl>(std::move(*clips));
  };
}

// host_ is set up before manager_ is built, because the services handed to the manager include it.
CommandsSmartCaptureManager::CommandsSmartCaptureManager(commands::App& app, ShellCaptureFacilities f)
    : host_(app), files_(f.files) {
  // The last service is a closure, not a finished factory, so the settings are read anew whenever
  // the manager calls it. It keeps references to the app, the recorder starter and the file
  // system, which must outlive the manager.
  manager_ = std::make_unique<smart_capture::SmartCaptureManager>(SmartCaptureServices{
      SessionServices{f.backend, f.probe, f.files, f.clock, host_}, f.input,
      [&app, &video = f.video, &files = f.files] { return clip_controls_for_settings(app, video, files); }});
}

std::optional<SessionSnapshot> CommandsSmartCaptureManager::snapshot() { return manager_->snapshot(); }

// The app argument is not used: the manager already works with the one given at construction.
commands::CaptureResult<SessionSnapshot> CommandsSmartCaptureManager::start_recording(commands::App&) {
  return manager_->start_recording();
}
commands::CaptureResult<SessionSnapshot> CommandsSmartCaptureManager::pause_session() { return manager_->pause_session(); }
commands::CaptureResult<SessionSnapshot> CommandsSmartCaptureManager::resume_session() { return manager_->resume_session(); }
commands::CaptureResult<void> CommandsSmartCaptureManager::request_manual_step() { return manager_->request_manual_step(); }
commands::CaptureResult<void> CommandsSmartCaptureManager::forward_companion_event(
    capture_records::CompanionSemanticEvent event) {
  return manager_->forward_companion_event(std::move(event));
}
commands::CaptureResult<SessionSnapshot> CommandsSmartCaptureManager::finalize_session(commands::App&) {
  return manager_->finalize_session();
}

// Returns once the job is queued. The outcome, success or failure, reaches done on the pool's
// thread, so done must not assume the caller's thread. The job holds a plain this pointer, so this
// object has to stay alive until it has run.
void CommandsSmartCaptureManager::select_target(commands::App& app, TargetRequest request,
                                                std::function<void(commands::CaptureResult<SessionSnapshot>)> done) {
  // The first screenshot waits for a still screen; that belongs on the
  // blocking pool, not on a task thread.
  app.runtime().spawn_blocking([this, request = std::move(request), done = std::move(done)] {
    done(manager_->select_target(request));
  });
}

namespace {

// Collects what the recovery functions need to know: the capture root and the folders of sessions
// still open, which belong to running captures rather than to interrupted ones.
RecoveryContext recovery_context(commands::App& app, smart_capture::SmartCaptureManager& manager) {
  RecoveryContext context;
  auto root = app.state<commands::SettingsManager>().effective_capture_root(app);
  if (root) {
    context.capture_root = *root;
  } else {
    // A missing root does not stop the gathering; its message travels in the context, and the
    // recovery function called with it deals with the failure.
    context.capture_root = std::unexpected(root.error().message);
  }
  context.open_session_folders = manager.open_session_folders();
  // A device capture keeps its folder under the default capture root, which
  // may be the root listed here.
  if (auto* device = app.try_state<commands::DeviceCaptureManager>()) {
    if (auto folder = device->open_session_folder()) context.open_session_folders.push_back(std::move(*folder));
  }
  return context;
}

}  // namespace

commands::CaptureResult<std::vector<capture_records::RecoverableSession>> CommandsSmartCaptureManager::recoverable_sessions(
    commands::App& app) {
  return smart_capture::recoverable_sessions(files_, recovery_context(app, *manager_));
}

commands::CaptureResult<std::string> CommandsSmartCaptureManager::preserve_recovered_capture(commands::App& app,
                                                                                      const std::string& session_id) {
  return smart_capture::preserve_recovered_capture(files_, recovery_context(app, *manager_), session_id);
}

// Like the two commands above, this builds its context anew instead of reusing the one from the
// listing, so a session opened in between is among the open folders.
commands::CaptureResult<void> CommandsSmartCaptureManager::discard_recovered_capture(commands::App& app,
                                                                              const std::string& session_id) {
  return smart_capture::discard_recovered_capture(files_, recovery_context(app, *manager_), session_id);
}

}  // namespace larkpin::smart_capture
