#include "smart_capture/recovery/recovery.h"

#include <algorithm>
#include <cerrno>

#include "base/utf8_lossy.h"
#include "base/uuid_text.h"
#include "capture_folder/capture_files.h"
#include "capture_folder/capture_folder_writer.h"
#include "capture_folder/capture_removal.h"
#include "capture_folder/clip_files.h"
#include "smart_capture/recovery/clip_recovery.h"

namespace larkpin::smart_capture {

namespace {

namespace fs = std::filesystem;
using capture_records::RecoverableSession;
using capture_records::SessionStatus;

// A folder whose capture files are gone, as a removal that kept the user's
// files leaves it, is the user's folder again. One without its journal but
// empty, or holding anything of the program's (an emptied assets/ or clips/
// too), is still offered, so that a discard clears what a removal cut short
// left.
bool is_no_longer_a_capture(platform::FileSystem& files, const platform::FolderRoot& folder) {
  auto journal = files.entry_kind_beneath(folder, capture_folder::kJournalFileName);
  if (journal && *journal == platform::EntryKind::RegularFile) return false;
  const capture_folder::CaptureFolderContents contents = capture_folder::capture_folder_contents(files, folder);
  return !contents.capture_files && contents.other_entries;
}

// The capture root is reached by its name, which the user may have linked
// elsewhere, and held for the one listing or command.
std::expected<platform::FolderRoot, IoError> open_capture_root(platform::FileSystem& files,
                                                               const std::filesystem::path& root) {
  return files.open_folder(root);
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

std::expected<std::vector<RecoverableSession>, capture_records::CaptureCommandError> recoverable_sessions(
    platform::FileSystem& files, const RecoveryContext& context) {
  if (!context.capture_root) return std::unexpected(capture_folder::capture_error_from_text(context.capture_root.error()));
  auto root = open_capture_root(files, *context.capture_root);
  auto entries = root ? files.list_directory_beneath(*root, "")
                      : std::expected<std::vector<platform::DirectoryEntry>, IoError>(std::unexpected(root.error()));
  if (!entries) {
    // A root that is not an existing folder holds no sessions yet.
    if (entries.error().os_code == ENOENT || entries.error().os_code == ENOTDIR) {
      return std::vector<RecoverableSession>{};
    }
    return std::unexpected(capture_folder::capture_error_from_io(std::move(entries.error())));
  }

  std::vector<RecoverableSession> sessions;
  for (const platform::DirectoryEntry& entry : *entries) {
    // A link to a folder is not a session folder; an entry whose kind could
    // not be read is passed over, not fatal to the list.
    if (entry.kind != platform::EntryKind::Directory) continue;
    std::string name = path_text(fs::path(entry.name));
    if (!is_uuid_text(name)) continue;
    // Opened once and judged beneath: a folder swapped for a link since the
    // root was listed is passed over, and one swapped later is still the
    // folder whose files are read.
    auto folder = files.open_folder_beneath(*root, entry.name);
    if (!folder) continue;
    if (is_no_longer_a_capture(files, *folder)) continue;
    // A finished capture is known from its journal's last state record;
    // reading all its records and hashing its screenshots would make every
    // listing grow with the user's history.
    std::optional<JournalReading> reading = read_unfinished_journal(files, *folder, name);
    if (!reading) continue;
    sessions.push_back(judge_journal(files, *folder, std::move(*reading), name, context.now).session);
  }
  std::stable_sort(sessions.begin(), sessions.end(),
                   [](const RecoverableSession& a, const RecoverableSession& b) { return a.session_id < b.session_id; });
  return sessions;
}

std::expected<platform::FolderRoot, capture_records::CaptureCommandError> resolve_recovery_session(
    platform::FileSystem& files, const RecoveryContext& context, std::string_view session_id) {
  auto canonical = hyphenated_lower_uuid(session_id);
  if (!canonical) return std::unexpected(capture_records::CaptureCommandError::invalid_state(kInvalidSessionIdMessage));
  if (!context.capture_root) return std::unexpected(capture_folder::capture_error_from_text(context.capture_root.error()));
  if (auto root = open_capture_root(files, *context.capture_root)) {
    for (const std::string& name : {std::string(session_id), *canonical}) {
      if (auto folder = files.open_folder_beneath(*root, name)) return std::move(*folder);
    }
  }
  return std::unexpected(capture_records::CaptureCommandError::invalid_state(kSessionNotFoundMessage));
}

namespace {

// Keep and discard both rewrite or remove the folder: never a running session's.
std::expected<platform::FolderRoot, capture_records::CaptureCommandError> resolve_closed_session(
    platform::FileSystem& files, const RecoveryContext& context, std::string_view session_id) {
  auto folder = resolve_recovery_session(files, context, session_id);
  if (!folder) return std::unexpected(folder.error());
  if (is_open_session(context, folder->path)) {
    return std::unexpected(capture_records::CaptureCommandError::invalid_state(kSessionInProgressMessage));
  }
  return folder;
}

}  // namespace

std::expected<std::string, capture_records::CaptureCommandError> preserve_recovered_capture(platform::FileSystem& files,
                                                                           const RecoveryContext& context,
                                                                           std::string_view session_id) {
  // Rewriting the journal under a running session would cut off its later lines.
  auto folder = resolve_closed_session(files, context, session_id);
  if (!folder) return std::unexpected(folder.error());
  JournalReplay replay = replay_journal(files, *folder, session_id, context.now);
  if (replay.session.corrupt || !replay.manifest) {
    return std::unexpected(capture_records::CaptureCommandError::invalid_state(kCorruptSessionMessage));
  }
  if (auto r = capture_folder::write_manifest_atomically(files, {*folder, "manifest-v1.json"}, *replay.manifest,
                                                        context.file_bounds);
      !r) {
    return std::unexpected(r.error());
  }
  // The clips finished before the interruption, also those whose listing the
  // interruption cut off, so the capture opens and uploads with its video.
  auto clips = recover_clip_index(files, *folder, replay.manifest->steps);
  if (!clips) return std::unexpected(capture_folder::capture_error_from_io(std::move(clips.error())));
  if (*clips) {
    if (auto r = capture_folder::write_clip_index(files, {*folder, capture_folder::kClipIndexFileName}, **clips); !r) return std::unexpected(r.error());
  }
  RecoverableSession partial = replay.session;
  partial.status = SessionStatus::Completed;
  const platform::PathBeneath partial_file{*folder, "recovered-partial.json"};
  if (auto r = capture_folder::write_recovered_partial(files, partial_file, partial); !r) return std::unexpected(r.error());
  replay.records.push_back(capture_records::JournalRecord{capture_records::StateChanged{SessionStatus::Completed}});
  if (auto r = capture_folder::rewrite_journal(files, {*folder, "journal.jsonl"}, replay.records, context.file_bounds); !r)
    return std::unexpected(r.error());
  return path_text(partial_file.whole());
}

std::expected<void, capture_records::CaptureCommandError> discard_recovered_capture(platform::FileSystem& files,
                                                                   const RecoveryContext& context,
                                                                   std::string_view session_id) {
  auto folder = resolve_closed_session(files, context, session_id);
  if (!folder) return std::unexpected(folder.error());
  // The folder may hold the user's files beside the capture's; they stay, and
  // so does the folder then.
  if (auto removed = capture_folder::remove_capture(files, *folder); !removed) {
    return std::unexpected(capture_folder::capture_error_from_io(std::move(removed.error())));
  }
  return {};
}

}  // namespace larkpin::smart_capture
