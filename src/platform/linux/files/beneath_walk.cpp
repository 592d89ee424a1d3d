#include "platform/linux/files/beneath_walk.h"

#include "platform/linux/files/held_folder.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace larkpin::platform {

namespace {

namespace fs = std::filesystem;

// The kernel's own limit of links followed in one resolution.
constexpr int kMaxLinksFollowed = 40;

// openat2 gives EAGAIN when a rename elsewhere raced a ".." it resolved; a
// few more tries see the tree settled, and a tree kept moving fails.
constexpr int kKernelResolutionTries = 8;

constexpr int kFolderForReading = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

std::unexpected<IoError> failure(int code) { return std::unexpected(IoError::from_errno(code)); }

int openat_retrying(int dir, const char* name, int flags) {
  int fd;
  do {
    fd = ::openat(dir, name, flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The descriptors of the folders walked through, the data folder first, so a
// ".." goes back to the folder the walk came from rather than to whatever the
// name ".." stands for now.
class FolderTrail {
 public:
  explicit FolderTrail(int root) { fds_.push_back(root); }
  ~FolderTrail() {
    for (int fd : fds_) ::close(fd);
  }
  FolderTrail(const FolderTrail&) = delete;
  FolderTrail& operator=(const FolderTrail&) = delete;

  int current() const { return fds_.back(); }
  void enter(int fd) { fds_.push_back(fd); }
  bool leave() {
    if (fds_.size() == 1) return false;
    ::close(fds_.back());
    fds_.pop_back();
    return true;
  }
  void back_to_root() {
    while (leave()) {
    }
  }

 private:
  std::vector<int> fds_;
};

std::expected<std::string, IoError> link_target(int dir, const char* name) {
  std::string target(PATH_MAX, '\0');
  ssize_t n = ::readlinkat(dir, name, target.data(), target.size());
  if (n < 0) return failure(errno);
  if (static_cast<std::size_t>(n) >= target.size()) return failure(ENAMETOOLONG);
  target.resize(static_cast<std::size_t>(n));
  return target;
}

void put_in_front(std::deque<std::string>& names, const fs::path& path) {
  std::vector<std::string> parts;
  for (const fs::path& part : path.relative_path()) parts.push_back(part.string());
  names.insert(names.begin(), parts.begin(), parts.end());
}

// An absolute link's target as a path from the folder: it must pass through
// the folder's path as given or as the system resolves it; anything else
// begins with ".." and is refused when walked.
fs::path from_folder(const fs::path& target, const fs::path& folder, const fs::path& resolved_folder) {
  fs::path relative = target.lexically_relative(folder.lexically_normal());
  if (relative.empty() || *relative.begin() == "..") {
    if (!resolved_folder.empty()) relative = target.lexically_relative(resolved_folder);
  }
  return relative.empty() ? fs::path("..") : relative;
}

}  // namespace

std::expected<int, IoError> open_beneath(const FolderRoot& root_folder, const fs::path& relative, int open_flags) {
  if (relative.has_root_path()) return failure(EXDEV);
  int root = open_root_descriptor(root_folder, O_PATH);
  if (root < 0) return failure(errno);
  FolderTrail trail(root);
  const fs::path& folder = root_folder.path;
  std::error_code ec;
  const fs::path resolved_folder = fs::canonical(folder, ec);

  std::deque<std::string> names;
  put_in_front(names, relative);
  int links_followed = 0;
  while (!names.empty()) {
    const std::string name = std::move(names.front());
    names.pop_front();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (!trail.leave()) return failure(EXDEV);
      continue;
    }
    const bool last = names.empty();
    // O_NOFOLLOW with O_PATH opens a link itself, so what the name holds now
    // is what is looked at; the last name is opened for real the same way,
    // where a link shows as ELOOP.
    int fd = openat_retrying(trail.current(), name.c_str(),
                             (last ? open_flags : O_PATH) | O_NOFOLLOW | O_CLOEXEC);
    bool is_link = false;
    if (fd < 0) {
      if (!last || errno != ELOOP) return failure(errno);
      is_link = true;
    } else {
      struct stat st {};
      if (::fstat(fd, &st) < 0) {
        int saved = errno;
        ::close(fd);
        return failure(saved);
      }
      if (last && !S_ISLNK(st.st_mode)) return fd;
      is_link = S_ISLNK(st.st_mode);
      if (!is_link && !S_ISDIR(st.st_mode)) {
        ::close(fd);
        return failure(ENOTDIR);
      }
      if (!is_link) {
        trail.enter(fd);
        continue;
      }
      ::close(fd);
    }
    if (++links_followed > kMaxLinksFollowed) return failure(ELOOP);
    auto target = link_target(trail.current(), name.c_str());
    if (!target) return std::unexpected(target.error());
    fs::path target_path(*target);
    if (target_path.is_absolute()) {
      trail.back_to_root();
      put_in_front(names, from_folder(target_path, folder, resolved_folder));
    } else {
      put_in_front(names, target_path);
    }
  }
  // The path ends at a folder (it was empty, or ended in "." or "..").
  return failure(EISDIR);
}

namespace {

// Whether openat2 has answered, once, that it cannot be called here: it
// stays so for the life of the process, and asking again would only cost a
// refused call before every walk. constinit, so no file's first call can come
// before it is set up, whatever order the program's objects start in.
constinit std::atomic<bool> openat2_unavailable{false};

// The descriptor, or std::nullopt when openat2 cannot be called here: ENOSYS
// from a kernel without it, EPERM from a seccomp filter that refuses the
// calls it does not know (the default profiles of older container runtimes
// and of some application sandboxes answer so).
//
// The kernel gives an open EPERM of its own only for O_NOATIME on another
// user's file, for a write to a sealed file, or where a fanotify listener (or
// a FUSE server) refuses the open. A folder opened for reading asks for
// neither of the first two, and whatever refuses the folder's open refuses
// the walk's own open of it alike: taking EPERM for a missing call costs
// nothing but the kernel's speed, and the walk gives the same answer.
std::optional<std::expected<int, IoError>> open_folder_by_kernel(int root, const fs::path& relative) {
  if (openat2_unavailable.load()) return std::nullopt;
  struct open_how how {};
  how.flags = kFolderForReading;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
  long fd = -1;
  int tries = 0;
  do {
    fd = ::syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how);
  } while (fd < 0 && (errno == EINTR || (errno == EAGAIN && ++tries < kKernelResolutionTries)));
  if (fd < 0 && (errno == ENOSYS || errno == EPERM)) {
    openat2_unavailable.store(true);
    return std::nullopt;
  }
  if (fd < 0) return failure(errno);
  return static_cast<int>(fd);
}

// The same rules one name at a time, each opened from its parent's
// descriptor without following it; a ".." goes back the way the walk came.
std::expected<int, IoError> walk_folders(int root, const fs::path& relative) {
  FolderTrail trail(root);
  for (const fs::path& part : relative) {
    const std::string name = part.string();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (!trail.leave()) return failure(EXDEV);
      continue;
    }
    int fd = openat_retrying(trail.current(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return failure(errno);
    struct stat st {};
    const bool seen = ::fstat(fd, &st) == 0;
    const int code = !seen ? errno : S_ISLNK(st.st_mode) ? ELOOP : !S_ISDIR(st.st_mode) ? ENOTDIR : 0;
    if (code != 0) {
      ::close(fd);
      return failure(code);
    }
    trail.enter(fd);
  }
  int fd = openat_retrying(trail.current(), ".", kFolderForReading);
  if (fd < 0) return failure(errno);
  return fd;
}

}  // namespace

std::expected<int, IoError> open_folder_beneath_without_links(const FolderRoot& folder, const fs::path& relative,
                                                              BeneathResolution resolution) {
  if (relative.has_root_path()) return failure(EXDEV);
  int root = open_root_descriptor(folder, O_RDONLY);
  if (root < 0) return failure(errno);
  if (relative.empty()) return root;
  if (resolution == BeneathResolution::KernelFirst) {
    if (auto opened = open_folder_by_kernel(root, relative)) {
      ::close(root);
      return *opened;
    }
  }
  return walk_folders(root, relative);
}

}  // namespace larkpin::platform
