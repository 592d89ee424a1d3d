// PosixFileCalls::remove_beneath: the entry's folder is reached as the writes
// reach theirs, following no link at all, and the entry itself is looked at
// without following it, since what a link names is never the entry asked for.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/files/beneath_walk.h"
#include "platform/linux/files/descriptor.h"
#include "platform/linux/files/held_folder.h"
#include "platform/linux/files/posix_file_calls.h"

namespace larkpin::platform {

namespace {

std::unexpected<IoError> failure(int code) { return std::unexpected(IoError::from_errno(code)); }

bool is_kind(mode_t mode, EntryKind kind) {
  return kind == EntryKind::RegularFile ? S_ISREG(mode) : S_ISDIR(mode);
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The folder itself, from the parent its path names. A held folder goes only
// while its name still holds it: once it was moved, the name may hold
// another folder, which is no part of what was asked for.
std::expected<RemovalOutcome, IoError> remove_folder_itself(const FolderRoot& folder) {
  std::filesystem::path path = folder.path;
  if (!path.is_absolute()) return failure(EINVAL);
  while (!path.has_filename() || path.filename() == ".") {
    if (path == path.root_path()) return failure(EINVAL);
    path = path.parent_path();
  }
  if (path.filename() == "..") return failure(EINVAL);
  const std::string name = path.filename().string();
  const int parent_fd = open_root_descriptor(FolderRoot::not_held(path.parent_path()), O_RDONLY);
  if (parent_fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return RemovalOutcome::Missing;
    return failure(errno);
  }
  const Descriptor parent(parent_fd);
  struct stat st {};
  if (::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) < 0) {
    if (errno == ENOENT) return RemovalOutcome::Missing;
    return failure(errno);
  }
  if (!S_ISDIR(st.st_mode)) return RemovalOutcome::LeftAlone;
  if (folder.held) {
    const int held_fd = open_root_descriptor(folder, O_RDONLY);
    if (held_fd < 0) return failure(errno);
    const Descriptor held(held_fd);
    struct stat held_st {};
    if (::fstat(held.get(), &held_st) < 0) return failure(errno);
    if (!same_file(st, held_st)) return RemovalOutcome::LeftAlone;
  }
  if (::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR) < 0) {
    switch (errno) {
      case ENOENT: return RemovalOutcome::Missing;
      case ENOTEMPTY:
      case EEXIST:
      case ENOTDIR: return RemovalOutcome::LeftAlone;
      default: return failure(errno);
    }
  }
  return RemovalOutcome::Removed;
}

}  // namespace

std::expected<RemovalOutcome, IoError> PosixFileCalls::remove_beneath(const FolderRoot& folder,
                                                                      const std::filesystem::path& relative,
                                                                      EntryKind kind) {
  if (kind != EntryKind::RegularFile && kind != EntryKind::Directory) return failure(EINVAL);
  if (relative.has_root_path()) return failure(EXDEV);
  std::filesystem::path parent;
  std::filesystem::path name;
  for (const std::filesystem::path& part : relative) {
    if (part.empty() || part == ".") continue;
    if (part == "..") return failure(EXDEV);
    parent /= name;
    name = part;
  }
  if (name.empty()) {
    if (kind != EntryKind::Directory) return failure(EINVAL);
    return remove_folder_itself(folder);
  }

  auto holder = open_folder_beneath_without_links(folder, parent);
  if (!holder) {
    switch (holder.error().os_code) {
      // No folder on the way, or a file where one belongs: nothing beneath it.
      case ENOENT:
      case ENOTDIR: return RemovalOutcome::Missing;
      // A link on the way stays, and so does what it leads to.
      case ELOOP: return RemovalOutcome::LeftAlone;
      default: return std::unexpected(holder.error());
    }
  }
  const Descriptor dir(*holder);
  struct stat st {};
  if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) < 0) {
    if (errno == ENOENT) return RemovalOutcome::Missing;
    return failure(errno);
  }
  if (!is_kind(st.st_mode, kind)) return RemovalOutcome::LeftAlone;
  if (::unlinkat(dir.get(), name.c_str(), kind == EntryKind::Directory ? AT_REMOVEDIR : 0) < 0) {
    switch (errno) {
      case ENOENT: return RemovalOutcome::Missing;
      // A folder that holds entries, or a name that changed its kind since the look.
      case ENOTEMPTY:
      case EEXIST:
      case ENOTDIR:
      case EISDIR: return RemovalOutcome::LeftAlone;
      default: return failure(errno);
    }
  }
  return RemovalOutcome::Removed;
}

}  // namespace larkpin::platform
