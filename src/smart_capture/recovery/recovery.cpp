#include "smart_capture/recovery/recovery.h"

#include <algorithm>

#include "base/utf8_lossy.h"
#include "smart_capture/io/capture_folder_writer.h"
#include "base/uuid_text.h"

namespace larkpin::smart_capture {

namespace {

namespace fs = std::filesystem;
using capture_records::RecoverableSession;
using capture_records::SessionStatus;

bool is_real_directory(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(path, ec));
}

bool is_open_session(const RecoveryContext& context, const fs::path& folder) {
  std::error_code b;
  fs::path candidate = fs::weakly_canonical(folder, b);
  if (b) return false;
  for (const fs::path& open_folder : context.open_session_folders) {
    std::error_code a;
    fs::path open = fs::weakly_canonical(open_folder, a);
    if (!a && open == candidate) return true;
  }
  return false;
}

}  // namespace

std::expected<std::vector<RecoverableSession>, CaptureCommandError> recoverable_sessions(
    platform::FileSystem& files, const RecoveryContext& context) {
  if (!context.capture_root) return std::unexpected(capture_error_from_text(context.capture_root.error()));
  const fs::path& root = *context.capture_root;
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return std::vector<RecoverableSession>{};

  std::vector<RecoverableSession> sessions;
  fs::directory_iterator entries(root, ec);
  if (ec) return std::unexpected(capture_error_from_io(IoError::from_errno(ec.value())));
  for (; entries != fs::directory_iterator(); entries.increment(ec)) {
    if (ec) return std::unexpected(capture_error_from_io(IoError::from_errno(ec.value())));
    // One entry whose kind cannot be read is passed over, not fatal to the list.
    std::error_code status_error;
    fs::file_status status = entries->symlink_status(status_error);
    if (status_error || !fs::is_directory(status)) continue;
    std::string name = path_text(entries->path().filename());
    if (!is_uuid_text(name)) continue;
    JournalReplay replay = replay_journal(files, entries->path(), name, context.now);
    if (replay.session.status == SessionStatus::Completed) continue;
    sessions.push_back(std::move(replay.session));
  }
  if (ec) return std::unexpected(capture_error_from_io(IoError::from_errno(ec.value())));
  std::stable_sort(sessions.begin(), sessions.end(),
                   [](const RecoverableSession& a, const RecoverableSession& b) { return a.session_id < b.session_id; });
  return sessions;
}

std::expected<fs::path, CaptureCommandError> resolve_recovery_session(const RecoveryContext& context,
                                                                      std::string_view session_id) {
  auto canonical = hyphenated_lower_uuid(session_id);
  if (!canonical) return std::unexpected(CaptureCommandError::invalid_state(kInvalidSessionIdMessage));
  if (!context.capture_root) return std::unexpected(capture_error_from_text(context.capture_root.error()));
  fs::path as_listed = *context.capture_root / std::string(session_id);
  if (is_real_directory(as_listed)) return as_listed;
  fs::path folder = *context.capture_root / *canonical;
  if (!is_real_directory(folder)) return std::unexpected(CaptureCommandError::invalid_state(kSessionNotFoundMessage));
  return folder;
}

std::expected<std::string, CaptureCommandError> preserve_recovered_capture(platform::FileSystem& files,
                                                                           const RecoveryContext& context,
                                                                           std::string_view session_id) {
  auto folder = resolve_recovery_session(context, session_id);
  if (!folder) return std::unexpected(folder.error());
  // Rewriting the journal under a running session would cut off its later lines.
  if (is_open_session(context, *folder)) {
    return std::unexpected(CaptureCommandError::invalid_state(kSessionInProgressMessage));
  }
  JournalReplay replay = replay_journal(files, *folder, session_id, context.now);
  if (replay.session.corrupt || !replay.manifest) {
    return std::unexpected(CaptureCommandError::invalid_state(kCorruptSessionMessage));
  }
  if (auto r = write_manifest_atomically(files, *folder / "manifest-v1.json", *replay.manifest); !r) {
    return std::unexpected(r.error());
  }
  RecoverableSession partial = replay.session;
  partial.status = SessionStatus::Completed;
  fs::path partial_path = *folder / "recovered-partial.json";
  if (auto r = write_recovered_partial(files, partial_path, partial); !r) return std::unexpected(r.error());
  replay.records.push_back(capture_records::JournalRecord{capture_records::StateChanged{SessionStatus::Completed}});
  if (auto r = rewrite_journal(files, *folder / "journal.jsonl", replay.records); !r) return std::unexpected(r.error());
  return path_text(partial_path);
}

std::expected<void, CaptureCommandError> discard_recovered_capture(const RecoveryContext& context,
                                                                   std::string_view session_id) {
  auto folder = resolve_recovery_session(context, session_id);
  if (!folder) return std::unexpected(folder.error());
  if (is_open_session(context, *folder)) {
    return std::unexpected(CaptureCommandError::invalid_state(kSessionInProgressMessage));
  }
  std::error_code ec;
  // remove_all deletes links inside the folder, never what they point to.
  fs::remove_all(*folder, ec);
  if (ec) return std::unexpected(capture_error_from_io(IoError::from_errno(ec.value())));
  return {};
}

}  // namespace larkpin::smart_capture
