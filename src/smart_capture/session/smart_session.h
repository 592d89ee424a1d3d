#pragma once
// The in-memory record of one desktop capture session, shared by the manager
// and the step worker behind its own lock, and the session-level operations
// both sides use: the snapshot, its publication and failing the session.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "capture_folder/capture_error_mapping.h"
#include "capture_folder/capture_folder_writer.h"
#include "capture_records/asset.h"
#include "capture_records/manifest.h"
#include "capture_records/step.h"
#include "smart_capture/session/capture_ports.h"

namespace larkpin::smart_capture {

inline constexpr const char* kSessionTitle = "Larkpin Desktop Capture";

struct SmartSession {
  // "smart session lock": guards every field below. Taken after the
  // manager's lock, never before it.
  std::mutex mutex;

  std::string session_id;
  std::string project_id;
  std::string title = kSessionTitle;
  std::string created_at;
  platform::FolderRoot directory;  // the session folder, held open while the session lasts
  platform::PathBeneath journal_path;  // journal.jsonl beneath the folder
  capture_records::CaptureFileBounds file_bounds;
  // At most the length of the manifest the records so far make.
  std::uint64_t manifest_bytes = 0;
  std::vector<capture_records::NativeAsset> assets;
  std::vector<capture_records::NativeStep> steps;
  // Sensitive elements met during the session; masked in every later picture.
  std::vector<UiElement> surfaces;
  std::optional<capture_records::CaptureCommandError> last_error;
  // Set when recording ended with clips.json lacking a finished clip: the
  // capture cannot be completed as it stands.
  std::optional<capture_records::CaptureCommandError> unlisted_clips;
  std::optional<capture_folder::MonotonicClock::time_point> last_asset_at;
  capture_records::NativeCanvas canvas;
  capture_records::NativeSource source;
  bool automatic_steps = false;
  bool accessibility_granted = true;
  bool paused = false;
  SessionStatus status = SessionStatus::Ready;
};

using SharedSession = std::shared_ptr<SmartSession>;

// The kind a session shows when no target is at hand: its source's own.
TargetKind target_kind_of_source(const capture_records::NativeSource& source);

// The caller holds the session's lock.
SessionSnapshot build_session_snapshot(const SmartSession& session, TargetKind kind);
// Takes the session's lock for the read.
SessionSnapshot session_snapshot(SmartSession& session, TargetKind kind);

// Appends "state-changed" with the status, as every status change does.
capture_folder::WriteOutcome append_state_changed(platform::FileSystem& files, const SmartSession& session, SessionStatus status);

// Fails a running session from the worker side: status failed, paused, the
// error kept, "state-changed" failed journaled (best effort), the snapshot
// published with the session's own target kind. Takes the session's lock.
void fail_session(SmartSession& session, capture_records::CaptureCommandError error, platform::FileSystem& files, SessionHost& host);

// The same on a session whose lock the caller holds, publishing nothing.
void journal_session_failed(SmartSession& session, capture_records::CaptureCommandError error, platform::FileSystem& files);

}  // namespace larkpin::smart_capture
