#include "smart_capture/manager/smart_capture_manager.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "capture_folder/capture_folder_writer.h"
#include "capture_folder/file_bound_checks.h"
#include "capture_folder/session_folder.h"
#include "capture_records/journal.h"
#include "capture_records/session_manifest.h"
#include "smart_capture/worker/settled_asset.h"
#include "smart_capture/worker/step_worker.h"

namespace larkpin::smart_capture {

namespace {

capture_records::CaptureCommandError refuse(const char* message) { return capture_records::CaptureCommandError::invalid_state(message); }

// Clears the reservation of a selection however it ends.
class SelectionReservation {
 public:
  SelectionReservation(std::mutex& mutex, bool& flag) : mutex_(mutex), flag_(flag) {}
  ~SelectionReservation() {
    if (!released_) {
      std::lock_guard lock(mutex_);
      flag_ = false;
    }
  }
  void release_locked() {
    flag_ = false;
    released_ = true;
  }

 private:
  std::mutex& mutex_;
  bool& flag_;
  bool released_ = false;
};

// Keeps a finalizing session's folder among the open ones until its
// finalize ends, however it ends. Destroyed with no session lock held.
class FinalizingFolder {
 public:
  FinalizingFolder(std::mutex& mutex, std::vector<std::filesystem::path>& folders, std::filesystem::path folder)
      : mutex_(mutex), folders_(folders), folder_(std::move(folder)) {}
  ~FinalizingFolder() {
    std::lock_guard lock(mutex_);
    auto it = std::find(folders_.begin(), folders_.end(), folder_);
    if (it != folders_.end()) folders_.erase(it);
  }
  FinalizingFolder(const FinalizingFolder&) = delete;
  FinalizingFolder& operator=(const FinalizingFolder&) = delete;

 private:
  std::mutex& mutex_;
  std::vector<std::filesystem::path>& folders_;
  std::filesystem::path folder_;
};

// A finalize that fails has taken the session out of the manager already, so
// a second one is refused: the capture is left interrupted, for the recovery
// list to keep or discard. Asking for a retry would point at the refusal; a
// full disk still asks for space first.
capture_records::CaptureCommandError left_unfinalized(capture_records::CaptureCommandError error) {
  if (error.recovery == capture_records::Recovery::Retry) error.recovery = capture_records::Recovery::None;
  return error;
}

}  // namespace

SmartCaptureManager::SmartCaptureManager(SmartCaptureServices services) : services_(std::move(services)) {}

SmartCaptureManager::~SmartCaptureManager() {
  std::unique_ptr<ActiveSmartSession> active;
  {
    std::lock_guard lock(mutex_);
    active = std::move(active_);
  }
  if (active) stop_recording_machinery(*active);
}

void SmartCaptureManager::stop_recording_machinery(ActiveSmartSession& active) {
  if (active.input_monitor) {
    active.input_monitor->close();
    active.input_monitor.reset();
  }
  if (active.worker_sender) {
    (void)active.worker_sender->send(worker_message::Stop{});
    active.worker_sender.reset();
  }
  if (active.worker_thread.joinable()) active.worker_thread.join();
}

CaptureResult<SessionSnapshot> SmartCaptureManager::select_target(const TargetRequest& request) {
  {
    std::lock_guard lock(mutex_);
    // A selection still creating its session counts as a session: a second
    // one racing it is refused instead of replacing it later.
    if (active_ || selecting_) return std::unexpected(refuse(refusal::kSessionExists));
    selecting_ = true;
  }
  SelectionReservation reservation(mutex_, selecting_);

  // No lock is held while the target is resolved and the first screenshot settles.
  auto target = resolve_target(services_.session.backend, request);
  if (!target) return std::unexpected(capture_folder::capture_error_from_platform(std::move(target.error())));
  auto session = create_session(*target, request.source);
  if (!session) return std::unexpected(std::move(session.error()));

  auto active = std::make_unique<ActiveSmartSession>();
  active->target = *target;
  active->session = *session;
  const SessionSnapshot snapshot = session_snapshot(**session, target->kind);
  {
    std::lock_guard lock(mutex_);
    active_ = std::move(active);
    reservation.release_locked();
  }
  services_.session.host.publish(snapshot);
  return snapshot;
}

CaptureResult<SharedSession> SmartCaptureManager::create_session(const ResolvedTarget& target,
                                                                 capture_records::NativeSource source) {
  auto& services = services_.session;
  auto session = std::make_shared<SmartSession>();
  session->canvas = {target.canvas_width, target.canvas_height, 30};
  session->file_bounds = services.file_bounds;
  session->source = source;
  session->automatic_steps = false;
  session->paused = false;
  session->status = SessionStatus::Ready;

  // Not shared with anyone yet; the lock is taken because the commit of an
  // asset expects it held.
  std::lock_guard lock(session->mutex);
  const auto adopt = [&](capture_folder::OpenedSessionFolder folder) {
    capture_folder::take_session_folder(*session, std::move(folder));
    session->manifest_bytes = capture_folder::manifest_bytes_without_entries(capture_records::session_manifest(*session));
    // Without an accessibility connection no element is ever known, so
    // nothing could be masked; the interface is told instead of being
    // promised masking.
    session->accessibility_granted = services.probe.available();
  };
  const auto commit_first_asset = [&]() -> capture_folder::WriteOutcome {
    std::optional<UiElement> focused;
    if (session->accessibility_granted) {
      focused = services.probe.focused_element();
      if (focused && focused->sensitive) upsert_surface(session->surfaces, *focused);
    }
    auto first = capture_settled_asset(services, target, *session, focused);
    if (!first) return std::unexpected(std::move(first.error()));
    return {};
  };
  if (auto r = capture_folder::open_session_folder(services.files, services.host.effective_capture_root(),
                                   {session->title, session->source, session->canvas}, adopt, commit_first_asset);
      !r) {
    return std::unexpected(std::move(r.error()));
  }
  if (auto r = append_state_changed(services.files, *session, SessionStatus::Ready); !r) {
    return std::unexpected(std::move(r.error()));
  }
  return session;
}

CaptureResult<SessionSnapshot> SmartCaptureManager::start_recording() {
  // Held for the whole start: the spawn, the input monitor's handshake and
  // the publication happen before any other operation sees the session.
  std::lock_guard lock(mutex_);
  if (!active_) return std::unexpected(refuse(refusal::kNoTargetChosen));
  auto& active = *active_;
  auto& services = services_.session;
  {
    std::lock_guard session_lock(active.session->mutex);
    auto& session = *active.session;
    if (session.status != SessionStatus::Ready) return std::unexpected(refuse(refusal::kOnlyReadyStarts));
    session.paused = false;
    session.status = SessionStatus::Recording;
    if (auto r = append_state_changed(services.files, session, SessionStatus::Recording); !r) {
      // Nothing is running yet, so the start is undone rather than leaving a
      // recording without a worker.
      session.status = SessionStatus::Ready;
      return std::unexpected(std::move(r.error()));
    }
  }

  ClipControlFactory clips = services_.clip_controls ? services_.clip_controls() : ClipControlFactory{};
  auto [sender, receiver] = make_worker_channel();
  StepWorkerSetup setup{services, active.target, active.session, std::move(clips)};
  try {
    active.worker_thread = std::thread([setup = std::move(setup), receiver = std::move(receiver)]() mutable {
      name_step_worker_thread();
      smart_step_worker_main(std::move(setup), receiver);
    });
  } catch (const std::system_error& e) {
    return std::unexpected(capture_folder::capture_error_from_io(IoError::from_errno(e.code().value())));
  }

  auto monitor = services_.input.start([sender = sender](const InputEvent& event) {
    (void)sender.send(worker_message::Input{event});
  });
  // Without the hooks the capture goes on with manual steps only; that is
  // what automaticSteps tells, not an error.
  if (monitor) active.input_monitor = std::move(*monitor);
  {
    std::lock_guard session_lock(active.session->mutex);
    active.session->automatic_steps = active.input_monitor != nullptr;
  }
  active.worker_sender.emplace(std::move(sender));

  services.host.publish(session_snapshot(*active.session, active.target.kind));
  return session_snapshot(*active.session, active.target.kind);
}

CaptureResult<SessionSnapshot> SmartCaptureManager::pause_session() {
  std::lock_guard lock(mutex_);
  if (!active_) return std::unexpected(refuse(capture_records::kNoActiveDesktopSession));
  auto& active = *active_;
  {
    std::lock_guard session_lock(active.session->mutex);
    if (active.session->status != SessionStatus::Recording) {
      return std::unexpected(refuse(refusal::kOnlyRecordingPauses));
    }
  }
  // What the user did before asking to pause is still committed: the worker
  // is asked to commit its pending action and the pause waits for it. The
  // manager's lock stays held so no other operation slips in between; the
  // worker never takes it.
  if (active.worker_sender) {
    auto reply = std::make_shared<WorkerReply>();
    if (active.worker_sender->send(worker_message::Flush{ReplyHandle(reply)})) reply->wait();
  }
  std::lock_guard session_lock(active.session->mutex);
  auto& session = *active.session;
  // The commit may have failed the session meanwhile.
  if (session.status != SessionStatus::Recording) return std::unexpected(refuse(refusal::kOnlyRecordingPauses));
  session.paused = true;
  session.status = SessionStatus::Paused;
  if (auto r = append_state_changed(services_.session.files, session, SessionStatus::Paused); !r) {
    return std::unexpected(std::move(r.error()));
  }
  return build_session_snapshot(session, active.target.kind);
}

CaptureResult<SessionSnapshot> SmartCaptureManager::resume_session() {
  std::lock_guard lock(mutex_);
  if (!active_) return std::unexpected(refuse(capture_records::kNoActiveDesktopSession));
  std::lock_guard session_lock(active_->session->mutex);
  auto& session = *active_->session;
  if (session.status != SessionStatus::Paused) return std::unexpected(refuse(refusal::kOnlyPausedResumes));
  session.paused = false;
  session.status = SessionStatus::Recording;
  if (auto r = append_state_changed(services_.session.files, session, SessionStatus::Recording); !r) {
    return std::unexpected(std::move(r.error()));
  }
  return build_session_snapshot(session, active_->target.kind);
}

CaptureResult<void> SmartCaptureManager::request_manual_step() {
  std::lock_guard lock(mutex_);
  if (!active_) return std::unexpected(refuse(capture_records::kNoActiveDesktopSession));
  {
    std::lock_guard session_lock(active_->session->mutex);
    if (active_->session->status != SessionStatus::Recording || active_->session->paused) {
      return std::unexpected(refuse(refusal::kManualStepNeedsRecording));
    }
  }
  if (!active_->worker_sender) return std::unexpected(refuse(refusal::kWorkerNotRunning));
  if (auto sent = active_->worker_sender->send(worker_message::ManualStep{}); !sent) {
    return std::unexpected(capture_folder::capture_error_from_send(std::move(sent.error())));
  }
  return {};
}

CaptureResult<void> SmartCaptureManager::forward_companion_event(capture_records::CompanionSemanticEvent event) {
  std::lock_guard lock(mutex_);
  if (!active_) return std::unexpected(refuse(capture_records::kNoActiveDesktopSession));
  if (active_->target.kind != TargetKind::Window) return std::unexpected(refuse(refusal::kCompanionNeedsWindow));
  {
    std::lock_guard session_lock(active_->session->mutex);
    if (active_->session->status != SessionStatus::Recording || active_->session->paused) {
      return std::unexpected(refuse(refusal::kCompanionNeedsRecording));
    }
  }
  if (!active_->worker_sender) return std::unexpected(refuse(refusal::kWorkerNotRunning));
  if (auto sent = active_->worker_sender->send(worker_message::Companion{std::move(event)}); !sent) {
    return std::unexpected(capture_folder::capture_error_from_send(std::move(sent.error())));
  }
  return {};
}

CaptureResult<SessionSnapshot> SmartCaptureManager::finalize_session() {
  std::unique_ptr<ActiveSmartSession> active;
  std::filesystem::path folder;
  {
    std::lock_guard lock(mutex_);
    active = std::move(active_);
    if (active) {
      std::lock_guard session_lock(active->session->mutex);
      folder = active->session->directory.path;
      finalizing_folders_.push_back(folder);
    }
  }
  if (!active) return std::unexpected(refuse(refusal::kNothingToFinalize));
  const FinalizingFolder finalizing(mutex_, finalizing_folders_, std::move(folder));
  // No lock while the worker finishes: it may still be committing a step
  // under the session's lock.
  stop_recording_machinery(*active);

  auto& files = services_.session.files;
  std::lock_guard session_lock(active->session->mutex);
  auto& session = *active->session;
  session.status = SessionStatus::Finalizing;
  if (auto r = append_state_changed(files, session, SessionStatus::Finalizing); !r) {
    return std::unexpected(left_unfinalized(std::move(r.error())));
  }
  // Completed, the capture would be passed over by the recovery list while no
  // video upload could find the clips its list lacks; left finalizing, the
  // list's keep rebuilds clips.json from the clip files.
  if (session.unlisted_clips) return std::unexpected(left_unfinalized(*session.unlisted_clips));
  const capture_records::NativeCaptureManifestV1 manifest = capture_records::session_manifest(session);
  if (auto r = capture_folder::write_manifest_atomically(files, {session.directory, "manifest-v1.json"}, manifest,
                                                        session.file_bounds);
      !r) {
    return std::unexpected(left_unfinalized(std::move(r.error())));
  }
  session.paused = false;
  session.status = SessionStatus::Completed;
  if (auto r = append_state_changed(files, session, SessionStatus::Completed); !r) {
    return std::unexpected(left_unfinalized(std::move(r.error())));
  }
  capture_folder::follow_moved_session_folder(files, session.directory);
  SessionSnapshot snapshot = build_session_snapshot(session, active->target.kind);
  services_.session.host.publish(snapshot);
  return snapshot;
}

std::optional<SessionSnapshot> SmartCaptureManager::snapshot() {
  std::lock_guard lock(mutex_);
  if (!active_) return std::nullopt;
  return session_snapshot(*active_->session, active_->target.kind);
}

std::vector<std::filesystem::path> SmartCaptureManager::open_session_folders() {
  std::lock_guard lock(mutex_);
  std::vector<std::filesystem::path> folders = finalizing_folders_;
  if (active_) {
    std::lock_guard session_lock(active_->session->mutex);
    folders.push_back(active_->session->directory.path);
  }
  return folders;
}

}  // namespace larkpin::smart_capture
