/*
 * Splits the path so that its parent is followed as given, while the last name goes through
 * open_folder_beneath, which refuses a link.
 */
#include "platform/file_io/folder_opening.h"

namespace larkpin::platform {

namespace fs = std::filesystem;

std::expected<FolderRoot, IoError> open_folder_not_following(FileSystem& files, const fs::path& path) {
  // "a/b/" and "a/b/." name the folder b.
  fs::path named = path;
  while (!named.empty() && (!named.has_filename() || named.filename() == ".") && named != named.root_path()) {
    named = named.parent_path();
  }
  // "/", ".." and an empty path leave no plain last name to split off, so the path itself is
  // opened.
  if (!named.has_filename() || named.filename() == "..") return files.open_folder_beneath(FolderRoot::not_held(path), "");
  const fs::path parent = named.parent_path();
  auto held = files.open_folder_beneath(FolderRoot::not_held(parent.empty() ? fs::path(".") : parent), named.filename());
  if (!held) return std::unexpected(held.error());
  return FolderRoot(path, std::move(held->held));
}

}  // namespace larkpin::platform
