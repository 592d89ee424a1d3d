/*
 * Records which folders are missing before making them, since afterwards a new one looks like an
 * old one, then syncs the parent of each.
 */
#include "platform/file_io/durable_folders.h"

#include <vector>

namespace larkpin::platform {

namespace fs = std::filesystem;

IoResult create_directories_durably(FileSystem& files, const fs::path& path) {
  // The folders this call makes, innermost first.
  std::vector<fs::path> missing;
  // "a/b/" has no file name, so the walk starts at its parent path, "a/b".
  for (fs::path folder = path.has_filename() ? path : path.parent_path(); !folder.empty();
       folder = folder.parent_path()) {
    auto kind = files.entry_kind(folder);
    if (!kind) return std::unexpected(kind.error());
    if (*kind != EntryKind::Missing) break;
    missing.push_back(folder);
    // The root is its own parent; without this stop a missing root would loop forever.
    if (folder == folder.parent_path()) break;
  }
  if (auto r = files.create_directories(path); !r) return r;
  for (auto made = missing.rbegin(); made != missing.rend(); ++made) {
    // A bare "a" has an empty parent, meaning the current folder.
    const fs::path parent = made->parent_path();
    if (auto r = files.sync_directory(parent.empty() ? fs::path(".") : parent); !r) return r;
  }
  return {};
}

IoResult create_directory_durably_beneath(FileSystem& files, const FolderRoot& folder, const fs::path& relative) {
  if (auto r = files.create_directory_beneath(folder, relative); !r) return r;
  return files.sync_directory_beneath(folder, relative.parent_path());
}

}  // namespace larkpin::platform
