/*
 * Builds the snapshot shown for a session, journals its status changes and moves it to the failed
 * state. Both failure paths go through mark_failed, which changes the session in memory and then
 * appends to the journal; fail_session also takes the lock and publishes, while
 * journal_session_failed leaves both to its caller. The session's mutex is not recursive, so each
 * function here either takes it or relies on the caller holding it, never both.
 */
#include "smart_capture/session/smart_session.h"

#include <utility>

#include "base/utf8_lossy.h"
#include "capture_records/journal.h"

namespace larkpin::smart_capture {

namespace {

// The caller holds the session's lock. Paused is set along with the status, and an earlier
// last_error is replaced.
void mark_failed(SmartSession& session, capture_records::CaptureCommandError error, platform::FileSystem& files) {
  session.paused = true;
  session.status = SessionStatus::Failed;
  session.last_error = std::move(error);
  // A failure that cannot even be journaled still fails the session in
  // memory; recovery then sees the journal end where the writes stopped.
  (void)append_state_changed(files, session, SessionStatus::Failed);
}

}  // namespace

// A desktop source carries its own target kind; the other two kinds of source each map to one
// fixed kind.
TargetKind target_kind_of_source(const capture_records::NativeSource& source) {
  switch (source.kind) {
    case capture_records::SourceKind::Desktop: return source.target_kind;
    case capture_records::SourceKind::Emulator: return TargetKind::Emulator;
    case capture_records::SourceKind::MirroredDevice: return TargetKind::MirroredDevice;
  }
  return TargetKind::Window;
}

// The kind is passed in because a caller with a target at hand may know better than the session's
// source. The last step type and last asset path stay unset while their lists are empty, since
// back() on an empty vector is undefined.
SessionSnapshot build_session_snapshot(const SmartSession& session, TargetKind kind) {
  SessionSnapshot snapshot;
  snapshot.session_id = session.session_id;
  snapshot.status = session.status;
  snapshot.target_kind = kind;
  snapshot.canvas = {session.canvas.width, session.canvas.height};
  snapshot.asset_count = session.assets.size();
  snapshot.step_count = session.steps.size();
  if (!session.steps.empty()) snapshot.last_step_type = session.steps.back().step_type;
  snapshot.automatic_steps = session.automatic_steps;
  snapshot.accessibility_granted = session.accessibility_granted;
  snapshot.directory = path_text(session.directory.path);
  if (!session.assets.empty()) snapshot.last_asset_path = path_text((session.directory / session.assets.back().file_path).whole());
  snapshot.last_error = session.last_error;
  return snapshot;
}

SessionSnapshot session_snapshot(SmartSession& session, TargetKind kind) {
  std::lock_guard lock(session.mutex);
  return build_session_snapshot(session, kind);
}

// Writes the status it is given, not session.status, and changes nothing in the session; the
// caller sets the field itself.
capture_folder::WriteOutcome append_state_changed(platform::FileSystem& files, const SmartSession& session, SessionStatus status) {
  return capture_folder::append_journal_record(files, session.journal_path,
                                               capture_records::JournalRecord{capture_records::StateChanged{status}},
                                               session.file_bounds);
}

void fail_session(SmartSession& session, capture_records::CaptureCommandError error, platform::FileSystem& files, SessionHost& host) {
  std::lock_guard lock(session.mutex);
  // The error is moved into the session here, so the snapshot below must be built afterwards to
  // carry it. It uses build_session_snapshot because session_snapshot would lock the same mutex
  // again.
  mark_failed(session, std::move(error), files);
  // Publishing under the lock keeps this snapshot from overtaking a later one.
  host.publish(build_session_snapshot(session, target_kind_of_source(session.source)));
}

void journal_session_failed(SmartSession& session, capture_records::CaptureCommandError error, platform::FileSystem& files) {
  mark_failed(session, std::move(error), files);
}

}  // namespace larkpin::smart_capture
