/*
 * Connects the shell's capture commands to the smart capture manager and to the recovery
 * functions. Session commands are forwarded to the manager, which reaches settings and publication
 * through the ShellSessionHost held here. Target selection runs on the blocking pool and answers
 * through a callback, whereas the other commands return their result directly. Recovery commands
 * bypass the manager's session operations: each builds a fresh RecoveryContext from the current
 * settings and the manager's open session, then works on the files.
 */
#include "smart_capture/shell_adapter/shell_smart_capture.h"

#include "shell/capture_control.h"
#include "shell/settings.h"
#include "smart_capture/recovery/recovery.h"

namespace larkpin::smart_capture {

std::expected<std::filesystem::path, std::string> ShellSessionHost::effective_capture_root() {
  auto root = app_.state<shell::SettingsManager>().effective_capture_root(app_);
  // The SessionHost interface carries plain text, so only the message of the settings error is
  // passed on.
  if (!root) return std::unexpected(root.error().message);
  return *root;
}

void ShellSessionHost::publish(const SessionSnapshot& snapshot) { shell::emit_smart_capture_updated(app_, snapshot); }

// The request outranks the source: a primary display request gives Display even with a mirrored
// device as source. For other requests an emulator source gives Window, like a desktop one.
TargetKind requested_target_kind(const shell::TargetRequest& request, const capture_records::NativeSource& source) {
  if (request.kind == shell::TargetRequest::Kind::PrimaryDisplay) return TargetKind::Display;
  return source.kind == capture_records::SourceKind::MirroredDevice ? TargetKind::MirroredDevice : TargetKind::Window;
}

ShellSmartCaptureManager::ShellSmartCaptureManager(shell::App& app, ShellCaptureFacilities f)
    : host_(app), files_(f.files) {
  // The services hold host_ by reference, so host_ must be built before manager_ and outlive it.
  // The member order in the class ensures both.
  manager_ = std::make_unique<smart_capture::SmartCaptureManager>(SmartCaptureServices{
      SessionServices{f.backend, f.probe, f.files, f.clock, host_}, f.input, {}});
}

std::optional<SessionSnapshot> ShellSmartCaptureManager::snapshot() { return manager_->snapshot(); }

// The application handle goes unused: the host has kept its own since construction.
shell::CaptureResult<SessionSnapshot> ShellSmartCaptureManager::start_recording(shell::App&) {
  return manager_->start_recording();
}
shell::CaptureResult<SessionSnapshot> ShellSmartCaptureManager::pause_session() { return manager_->pause_session(); }
shell::CaptureResult<SessionSnapshot> ShellSmartCaptureManager::resume_session() { return manager_->resume_session(); }
shell::CaptureResult<void> ShellSmartCaptureManager::request_manual_step() { return manager_->request_manual_step(); }
shell::CaptureResult<SessionSnapshot> ShellSmartCaptureManager::finalize_session(shell::App&) {
  return manager_->finalize_session();
}

void ShellSmartCaptureManager::select_target(shell::App& app, shell::TargetRequest request,
                                             capture_records::NativeSource source,
                                             std::function<void(shell::CaptureResult<SessionSnapshot>)> done) {
  const TargetKind kind = requested_target_kind(request, source);
  // The first screenshot waits for a still screen; that belongs on the
  // blocking pool, not on a task thread.
  app.runtime().spawn_blocking([this, kind, window_id = request.window_id, source, done = std::move(done)] {
    // The callback runs on the pool thread, for success and failure alike, so it must not assume
    // the thread that called select_target.
    done(manager_->select_target(kind, window_id, source));
  });
}

namespace {

// Made anew for every command, so a changed capture root takes effect at once and the context's
// default time is that of the command.
RecoveryContext recovery_context(shell::App& app, smart_capture::SmartCaptureManager& manager) {
  RecoveryContext context;
  auto root = app.state<shell::SettingsManager>().effective_capture_root(app);
  if (root) {
    context.capture_root = *root;
  } else {
    // A settings error is stored rather than returned, leaving the recovery function to report it
    // as its own result.
    context.capture_root = std::unexpected(root.error().message);
  }
  context.open_session_folder = manager.open_session_folder();
  return context;
}

}  // namespace

shell::CaptureResult<std::vector<capture_records::RecoverableSession>> ShellSmartCaptureManager::recoverable_sessions(
    shell::App& app) {
  return smart_capture::recoverable_sessions(files_, recovery_context(app, *manager_));
}

shell::CaptureResult<std::string> ShellSmartCaptureManager::preserve_recovered_capture(shell::App& app,
                                                                                      const std::string& session_id) {
  return smart_capture::preserve_recovered_capture(files_, recovery_context(app, *manager_), session_id);
}

shell::CaptureResult<void> ShellSmartCaptureManager::discard_recovered_capture(shell::App& app,
                                                                              const std::string& session_id) {
  return smart_capture::discard_recovered_capture(recovery_context(app, *manager_), session_id);
}

}  // namespace larkpin::smart_capture
