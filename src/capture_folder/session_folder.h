#pragma once
// The opening of a capture session's folder, desktop and device alike, so
// that both begin a folder the same way: a fresh session id, the folder and
// its assets/ made durably, the creation time, the "session-started" record
// first in the journal and then the first asset.

#include <expected>
#include <filesystem>
#include <string>
#include <utility>

#include "base/function_ref.h"
#include "capture_folder/capture_folder_writer.h"
#include "capture_records/manifest.h"
#include "platform/file_system.h"

namespace larkpin::capture_folder {

// What the "session-started" record tells beside the folder's own facts.
struct SessionStart {
  std::string title;
  capture_records::NativeSource source;
  capture_records::NativeCanvas canvas;
};

struct OpenedSessionFolder {
  std::string session_id;
  std::string project_id;  // "project-" and the session id
  std::string created_at;
  // The captures root and the session id, held open from its creation on, so
  // that the session writes into this folder whatever its name leads to later.
  platform::FolderRoot directory;
  platform::PathBeneath journal_path;  // journal.jsonl beneath the folder
};

// Puts the folder's facts into a session record that names them alike.
template <class SessionRecord>
void take_session_folder(SessionRecord& session, OpenedSessionFolder folder) {
  session.session_id = std::move(folder.session_id);
  session.project_id = std::move(folder.project_id);
  session.created_at = std::move(folder.created_at);
  session.directory = std::move(folder.directory);
  session.journal_path = std::move(folder.journal_path);
}

// `captures_root` is the folder the sessions go in, or the error text of
// finding it. `adopt` hands the opened folder to the session record, which
// `commit_first_asset` then commits the first asset into. The first failure
// ends the opening; what was made on the disk by then stays.
WriteOutcome open_session_folder(platform::FileSystem& files,
                                 std::expected<std::filesystem::path, std::string> captures_root,
                                 const SessionStart& start, FunctionRef<void(OpenedSessionFolder)> adopt,
                                 FunctionRef<WriteOutcome()> commit_first_asset);

// The held session folder's path made the one it has now, so that the answer
// that completes a session names the folder holding its manifest and assets
// even after the folder was moved; a path the system cannot tell stays.
void follow_moved_session_folder(platform::FileSystem& files, platform::FolderRoot& directory);

}  // namespace larkpin::capture_folder
