// PosixFileCalls::remove_beneath: a walk of its own rather than the beneath
// open's, since a removal follows no link at all, not even one that stays
// inside the folder: what a link names is never the entry asked for.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/linux/files/posix_file_calls.h"

namespace larkpin::platform {

namespace {

std::unexpected<IoError> failure(int code) { return std::unexpected(IoError::from_errno(code)); }

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void replace(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

int open_folder_retrying(int dir, const char* name, int extra_flags) {
  int fd;
  do {
    fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | extra_flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool is_kind(mode_t mode, EntryKind kind) {
  return kind == EntryKind::RegularFile ? S_ISREG(mode) : S_ISDIR(mode);
}

}  // namespace

std::expected<RemovalOutcome, IoError> PosixFileCalls::remove_beneath(const std::filesystem::path& folder,
                                                                      const std::filesystem::path& relative,
                                                                      EntryKind kind) {
  if (kind != EntryKind::RegularFile && kind != EntryKind::Directory) return failure(EINVAL);
  if (relative.has_root_path()) return failure(EXDEV);
  std::vector<std::string> names;
  for (const std::filesystem::path& part : relative) {
    const std::string& name = part.native();
    if (name.empty() || name == ".") continue;
    if (name == "..") return failure(EXDEV);
    names.push_back(name);
  }
  if (names.empty()) return failure(EINVAL);

  Descriptor dir(open_folder_retrying(AT_FDCWD, folder.c_str(), 0));
  if (dir.get() < 0) {
    if (errno == ENOENT) return RemovalOutcome::Missing;
    return failure(errno);
  }
  for (std::size_t k = 0; k + 1 < names.size(); ++k) {
    // The look tells a link from a file, which the open alike refuses with
    // ENOTDIR; nothing can stand beneath a file where a folder belongs.
    struct stat st {};
    if (::fstatat(dir.get(), names[k].c_str(), &st, AT_SYMLINK_NOFOLLOW) < 0) {
      if (errno == ENOENT) return RemovalOutcome::Missing;
      return failure(errno);
    }
    if (S_ISLNK(st.st_mode)) return RemovalOutcome::LeftAlone;
    if (!S_ISDIR(st.st_mode)) return RemovalOutcome::Missing;
    int next = open_folder_retrying(dir.get(), names[k].c_str(), O_NOFOLLOW);
    if (next < 0) {
      if (errno == ENOENT) return RemovalOutcome::Missing;
      // Swapped for a link or a file since the look.
      if (errno == ELOOP || errno == ENOTDIR) return RemovalOutcome::LeftAlone;
      return failure(errno);
    }
    dir.replace(next);
  }

  const char* name = names.back().c_str();
  struct stat st {};
  if (::fstatat(dir.get(), name, &st, AT_SYMLINK_NOFOLLOW) < 0) {
    if (errno == ENOENT) return RemovalOutcome::Missing;
    return failure(errno);
  }
  if (!is_kind(st.st_mode, kind)) return RemovalOutcome::LeftAlone;
  if (::unlinkat(dir.get(), name, kind == EntryKind::Directory ? AT_REMOVEDIR : 0) < 0) {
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
