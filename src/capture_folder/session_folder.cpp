#include "capture_folder/session_folder.h"

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "base/random_ids.h"
#include "capture_records/journal.h"
#include "platform/file_io/durable_folders.h"

namespace larkpin::capture_folder {

namespace {

// A new UUID version 4, hyphenated lower case.
std::string new_session_uuid() {
  auto id = random_uuid();
  // No entropy: an id that may repeat could put two captures in one folder.
  if (!id) std::abort();
  return std::move(*id);
}

// The capture root is reached by its name (the user may have linked it
// elsewhere) and opened once; the session folder is made in the root opened
// and held from there, so that whatever its name leads to meanwhile, the
// session writes into the folder made for it and nowhere else.
std::expected<platform::FolderRoot, IoError> make_held_session_folder(platform::FileSystem& files,
                                                                     const std::filesystem::path& captures_root,
                                                                     const std::string& session_id) {
  if (auto r = platform::create_directories_durably(files, captures_root); !r) return std::unexpected(r.error());
  auto root = files.open_folder(captures_root);
  if (!root) return std::unexpected(root.error());
  if (auto r = platform::create_directory_durably_beneath(files, *root, session_id); !r)
    return std::unexpected(r.error());
  auto held = files.open_folder_beneath(*root, session_id);
  if (!held) return std::unexpected(held.error());
  // The folder just made holds nothing: anything in it means another folder
  // was moved to the new name before it was opened, a capture of someone
  // else's that this session must not write into.
  auto entries = files.list_directory_beneath(*held, "");
  if (!entries) return std::unexpected(entries.error());
  if (!entries->empty()) return std::unexpected(IoError::from_errno(EEXIST));
  if (auto r = platform::create_directory_durably_beneath(files, *held, "assets"); !r)
    return std::unexpected(r.error());
  return held;
}

}  // namespace

WriteOutcome open_session_folder(platform::FileSystem& files,
                                 std::expected<std::filesystem::path, std::string> captures_root,
                                 const SessionStart& start, FunctionRef<void(OpenedSessionFolder)> adopt,
                                 FunctionRef<WriteOutcome()> commit_first_asset) {
  OpenedSessionFolder folder;
  folder.session_id = new_session_uuid();
  folder.project_id = "project-" + folder.session_id;
  if (!captures_root) return std::unexpected(capture_error_from_text(std::move(captures_root.error())));
  auto held = make_held_session_folder(files, *captures_root, folder.session_id);
  if (!held) return std::unexpected(capture_error_from_io(std::move(held.error())));
  folder.directory = std::move(*held);
  auto created_at = utc_now_timestamp();
  if (!created_at) return std::unexpected(std::move(created_at.error()));
  folder.created_at = std::move(*created_at);
  folder.journal_path = {folder.directory, "journal.jsonl"};

  capture_records::SessionStarted started{
      1, folder.session_id, folder.project_id, start.title, folder.created_at, start.source, start.canvas};
  if (auto r = append_journal_record(files, folder.journal_path, capture_records::JournalRecord{started}); !r)
    return std::unexpected(std::move(r.error()));
  adopt(std::move(folder));
  return commit_first_asset();
}

void follow_moved_session_folder(platform::FileSystem& files, platform::FolderRoot& directory) {
  if (auto now = files.path_now(directory)) directory.path = std::move(*now);
}

}  // namespace larkpin::capture_folder
