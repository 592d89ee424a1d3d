/*
 * Drives a single device session from target selection through recording, pausing and manual steps
 * to finalizing. Selection builds the complete session, first asset included, before storing it in
 * session_; the later operations refuse when none is stored or its status does not fit the
 * request. An operation that succeeds gives the same snapshot to the host and to its caller. The
 * status and folder are mirrored into published_ under a second mutex, which is taken while mutex_
 * is held and never the other way round.
 */
#include "device_capture/manager/device_capture_manager.h"

#include "capture_folder/capture_folder_writer.h"
#include "capture_folder/session_folder.h"
#include "capture_records/journal.h"
#include "device_capture/bridge/screenshot.h"

namespace larkpin::device_capture {

namespace {

CaptureCommandError refuse(const char* message) { return CaptureCommandError::invalid_state(message); }

}  // namespace

// Republishes on every way out of an operation, failures included (a failed
// finalize leaves the session finalizing), while mutex_ is still held.
class DeviceCaptureManager::RepublishOnExit {
 public:
  explicit RepublishOnExit(DeviceCaptureManager& manager) : manager_(manager) {}
  RepublishOnExit(const RepublishOnExit&) = delete;
  RepublishOnExit& operator=(const RepublishOnExit&) = delete;
  ~RepublishOnExit() { manager_.republish_locked(); }

 private:
  DeviceCaptureManager& manager_;
};

// The copy is built before published_mutex_ is taken, so that lock covers only the move. Without a
// session the copy is empty, which is how a completed finalize clears published_.
void DeviceCaptureManager::republish_locked() {
  std::optional<PublishedDeviceSession> facts;
  if (session_) facts = PublishedDeviceSession{session_->status, session_->directory.path};
  std::lock_guard lock(published_mutex_);
  published_ = std::move(facts);
}

// The screenshot comes first, so a device that cannot answer is reported before any folder is
// opened. That one frame both fixes the canvas, to which every later frame is fitted, and becomes
// the first asset. Only services_ is read from the manager, not session_, so no lock is needed.
CaptureResult<std::unique_ptr<DeviceSession>> DeviceCaptureManager::create_session(
    const DeviceTarget& target, const std::optional<std::string>& custom_adb_path) {
  auto probe = capture_device_screenshot(services_.tools, target, custom_adb_path);
  if (!probe) return std::unexpected(capture_error_from_device(probe.error()));
  auto canvas = device_canvas_size(*probe);
  if (!canvas) return std::unexpected(capture_error_from_device(canvas.error()));

  auto session = std::make_unique<DeviceSession>();
  session->target = target;
  session->custom_adb_path = custom_adb_path;
  session->source = capture_records::NativeSource::emulator(target.platform == capture_records::DevicePlatform::Ios
                                                                ? capture_records::Platform::Ios
                                                                : capture_records::Platform::Android);
  session->canvas = {canvas->width, canvas->height, 30};
  session->status = SessionStatus::Ready;

  auto& files = services_.tools.files;
  // commit_first_asset writes beneath session->directory and appends to session->journal_path, so
  // it depends on the folder having been adopted first.
  const auto adopt = [&session](capture_folder::OpenedSessionFolder folder) {
    capture_folder::take_session_folder(*session, std::move(folder));
  };
  const auto commit_first_asset = [&] { return commit_device_frame(*session, files, services_.clock, *probe); };
  auto captures_root = services_.host.app_data_dir();
  // A failed app_data_dir is not handled here; it travels inside captures_root into the call
  // below.
  if (captures_root) *captures_root /= "captures";
  if (auto r = capture_folder::open_session_folder(files, std::move(captures_root),
                                                  {session->title, session->source, session->canvas}, adopt,
                                                  commit_first_asset);
      !r) {
    return std::unexpected(std::move(r.error()));
  }
  // The status is Ready in memory already; this call puts it in the journal and sets
  // journaled_status.
  if (auto r = change_device_status(*session, files, SessionStatus::Ready); !r) return std::unexpected(r.error());
  return session;
}

CaptureResult<SessionSnapshot> DeviceCaptureManager::select_target(const DeviceTarget& target,
                                                                   const std::optional<std::string>& custom_adb_path) {
  {
    std::lock_guard lock(mutex_);
    if (session_) return std::unexpected(refuse(refusal::kSessionExists));
  }
  // The probe screenshot and the files are made without the lock.
  auto session = create_session(target, custom_adb_path);
  if (!session) return std::unexpected(std::move(session.error()));
  // Taken while this call alone owns the session, so it needs no lock; once stored, another
  // operation may change or remove the session.
  const SessionSnapshot snapshot = device_session_snapshot(**session);
  {
    std::lock_guard lock(mutex_);
    // A selection that overlapped this one and stored first is replaced; its
    // folder stays on disk as it is.
    session_ = std::move(*session);
    republish_locked();
  }
  services_.host.publish(snapshot);
  return snapshot;
}

// Common body of start, pause and resume, which differ only in their arguments. Pausing passes
// Recording and Paused, so a session that is already Paused gets refusal_text and nothing is
// journaled.
CaptureResult<SessionSnapshot> DeviceCaptureManager::change_status(SessionStatus from, SessionStatus to,
                                                                   const char* refusal_text) {
  std::lock_guard lock(mutex_);
  // Declared after the lock and so destroyed before it; swapping the two lines would republish
  // without mutex_.
  RepublishOnExit republish(*this);
  if (!session_) return std::unexpected(refuse(refusal::kNoActiveSession));
  if (session_->status != from) return std::unexpected(refuse(refusal_text));
  // The status is set before the journal append, so even the error return may leave a new status
  // for the guard above to publish.
  if (auto r = change_device_status(*session_, services_.tools.files, to); !r) return std::unexpected(r.error());
  const SessionSnapshot snapshot = device_session_snapshot(*session_);
  services_.host.publish(snapshot);
  return snapshot;
}

CaptureResult<SessionSnapshot> DeviceCaptureManager::start_recording() {
  return change_status(SessionStatus::Ready, SessionStatus::Recording, refusal::kOnlyReadyStarts);
}
CaptureResult<SessionSnapshot> DeviceCaptureManager::pause_session() {
  return change_status(SessionStatus::Recording, SessionStatus::Paused, refusal::kOnlyRecordingPauses);
}
CaptureResult<SessionSnapshot> DeviceCaptureManager::resume_session() {
  return change_status(SessionStatus::Paused, SessionStatus::Recording, refusal::kOnlyPausedResumes);
}

// The newest asset becomes the step's before asset and the screenshot taken here its after asset.
// The first step therefore joins assets 0 and 1, the second assets 1 and 2. No republish is
// needed, as neither status nor folder changes.
CaptureResult<SessionSnapshot> DeviceCaptureManager::create_manual_step() {
  std::lock_guard lock(mutex_);
  if (!session_) return std::unexpected(refuse(refusal::kNoActiveSession));
  DeviceSession& session = *session_;
  if (session.status != SessionStatus::Recording) return std::unexpected(refuse(refusal::kManualStepNeedsRecording));
  if (session.last_asset_at) {
    const auto elapsed = services_.clock.now() - *session.last_asset_at;
    if (elapsed <= kDeviceAssetSpacing) {
      // Rounded up so that the sleep does not end a fraction of a millisecond early: 250.4 ms
      // after the last asset, 349.6 ms remain and the sleep is 350 ms. At exactly 600 ms the rest
      // is zero and no sleep is made.
      const auto rest = std::chrono::ceil<std::chrono::milliseconds>(kDeviceAssetSpacing - elapsed);
      if (rest.count() > 0) services_.clock.sleep_for(rest);
    }
  }
  if (session.assets.empty()) return std::unexpected(refuse(refusal::kNoFirstScene));
  // Copied before the commit, which appends to assets: back() then names the new asset, and a
  // reference to the old one could dangle.
  std::string before = session.assets.back().id;

  auto frame = capture_device_screenshot(services_.tools, session.target, session.custom_adb_path);
  if (!frame) return std::unexpected(capture_error_from_device(frame.error()));
  if (auto r = commit_device_frame(session, services_.tools.files, services_.clock, *frame); !r)
    return std::unexpected(r.error());

  auto step = manual_device_step(session, std::move(before), session.assets.back().id);
  // Journaled before it joins session.steps, so after a failed append the next step takes the same
  // position and id again.
  if (auto r = capture_folder::append_journal_record(services_.tools.files, session.journal_path,
                                                    capture_records::JournalRecord{capture_records::StepCommitted{step}});
      !r) {
    // The asset stays committed; the next step takes it as its before asset.
    return std::unexpected(std::move(r.error()));
  }
  session.steps.push_back(std::move(step));
  const SessionSnapshot snapshot = device_session_snapshot(session);
  services_.host.publish(snapshot);
  return snapshot;
}

CaptureResult<SessionSnapshot> DeviceCaptureManager::finalize_session() {
  std::lock_guard lock(mutex_);
  RepublishOnExit republish(*this);
  if (!session_) return std::unexpected(refuse(refusal::kNoActiveSession));
  DeviceSession& session = *session_;
  // Only these two statuses count as finishing, so a session that is merely Ready can be finalized
  // without ever having recorded.
  const bool finishing = session.status == SessionStatus::Finalizing || session.status == SessionStatus::Completed;
  if (finishing && !session.finalize_failed) return std::unexpected(refuse(refusal::kCannotFinalize));
  auto& files = services_.tools.files;

  // A session whose earlier finalize failed is taken up where that one
  // stopped instead of blocking every later device capture.
  session.finalize_failed = true;
  // finalize_failed is raised before the first call that can fail, so each error return below
  // leaves it set; on success it disappears with the session. On a retry, journaled_status tells
  // whether the Finalizing record still has to be appended.
  if (!finishing) {
    if (auto r = change_device_status(session, files, SessionStatus::Finalizing); !r) return std::unexpected(r.error());
  } else if (session.journaled_status != SessionStatus::Finalizing &&
             session.journaled_status != SessionStatus::Completed) {
    if (auto r = change_device_status(session, files, SessionStatus::Finalizing); !r) return std::unexpected(r.error());
  }
  if (session.journaled_status != SessionStatus::Completed) {
    // Written before the Completed record, so a journal that holds Completed implies that the
    // manifest write succeeded. If only that last append failed, a retry writes the manifest
    // again.
    if (auto r = capture_folder::write_manifest_atomically(files, {session.directory, "manifest-v1.json"},
                                                          device_manifest(session));
        !r) {
      return std::unexpected(std::move(r.error()));
    }
    if (auto r = change_device_status(session, files, SessionStatus::Completed); !r) return std::unexpected(r.error());
  }
  // Comes before the snapshot, which takes its directory text from session.directory.
  capture_folder::follow_moved_session_folder(files, session.directory);
  const SessionSnapshot snapshot = device_session_snapshot(session);
  services_.host.publish(snapshot);
  // session refers into session_, so it must not be used past this point. The guard then publishes
  // an empty copy.
  session_.reset();
  return snapshot;
}

// Waits for mutex_, and so for any device tool that a running operation is using, unlike
// published_session.
std::optional<SessionSnapshot> DeviceCaptureManager::snapshot() {
  std::lock_guard lock(mutex_);
  if (!session_) return std::nullopt;
  return device_session_snapshot(*session_);
}

std::optional<PublishedDeviceSession> DeviceCaptureManager::published_session() {
  std::lock_guard lock(published_mutex_);
  return published_;
}

DeviceInventory DeviceCaptureManager::list_devices(const std::optional<std::string>& custom_adb_path) {
  // The namespace is needed: a bare list_devices would find this member instead of the free
  // function.
  return device_capture::list_devices(services_.tools, custom_adb_path);
}

}  // namespace larkpin::device_capture
