#include "platform/linux/files/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/linux/files/beneath_walk.h"
#include "platform/linux/files/descriptor.h"
#include "platform/linux/files/held_folder.h"

namespace larkpin::platform {

namespace {

std::unexpected<IoError> last_error() { return std::unexpected(IoError::from_errno(errno)); }

std::filesystem::path directory_of(const std::filesystem::path& path) {
  std::filesystem::path parent = path.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

constexpr mode_t kNewFileMode = 0666;  // narrowed by the umask

// Where an open happens: a path from the working folder, or a name in an
// open folder.
struct OpenPlace {
  int folder = AT_FDCWD;
  const char* name = "";
};

int open_at_retrying(OpenPlace place, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::openat(place.folder, place.name, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

template <class Call>
int retry_interrupted(Call call) {
  int rc;
  do {
    rc = call();
  } while (rc < 0 && errno == EINTR);
  return rc;
}

EntryKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::RegularFile;
  if (S_ISDIR(mode)) return EntryKind::Directory;
  if (S_ISLNK(mode)) return EntryKind::SymbolicLink;
  return EntryKind::Other;
}

IoResult sync_descriptor(int fd) {
  if (retry_interrupted([&] { return ::fsync(fd); }) < 0) return last_error();
  return {};
}

// A new name, or a name that went away, is durable only once the directory
// holding it is synced; syncing the file alone leaves the entry in the air.
IoResult sync_directory_entries(const std::filesystem::path& directory) {
  int fd = open_retrying(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return last_error();
  Descriptor folder(fd);
  return sync_descriptor(folder.get());
}

class PosixWritableFile final : public WritableFile {
 public:
  // The folder of a created entry comes by its path or, for a file opened
  // beneath a folder, as the descriptor the open went through.
  PosixWritableFile(int fd, std::optional<std::filesystem::path> unsynced_directory,
                    Descriptor unsynced_folder = Descriptor())
      : fd_(fd), unsynced_directory_(std::move(unsynced_directory)), unsynced_folder_(std::move(unsynced_folder)) {}
  ~PosixWritableFile() override { ::close(fd_); }
  PosixWritableFile(const PosixWritableFile&) = delete;
  PosixWritableFile& operator=(const PosixWritableFile&) = delete;

  std::expected<std::size_t, IoError> write(std::span<const char> bytes) override {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) return last_error();
    return static_cast<std::size_t>(n);
  }

  IoResult sync_all() override {
    if (retry_interrupted([&] { return ::fsync(fd_); }) < 0) return last_error();
    return sync_created_entry();
  }

  IoResult sync_data() override {
    if (retry_interrupted([&] { return ::fdatasync(fd_); }) < 0) return last_error();
    return sync_created_entry();
  }

  std::expected<std::uint64_t, IoError> size_bytes() override {
    struct stat st {};
    if (::fstat(fd_, &st) < 0) return last_error();
    return static_cast<std::uint64_t>(st.st_size);
  }

  IoResult truncate(std::uint64_t length_bytes) override {
    if (retry_interrupted([&] { return ::ftruncate(fd_, static_cast<off_t>(length_bytes)); }) < 0)
      return last_error();
    return {};
  }

  std::expected<FileIdentity, IoError> identity() override { return identity_of_descriptor(fd_); }

 private:
  IoResult sync_created_entry() {
    if (unsynced_folder_.get() >= 0) {
      if (auto r = sync_descriptor(unsynced_folder_.get()); !r) return r;
      unsynced_folder_ = Descriptor();
    }
    if (!unsynced_directory_) return {};
    if (auto r = sync_directory_entries(*unsynced_directory_); !r) return r;
    unsynced_directory_.reset();
    return {};
  }

  int fd_;
  std::optional<std::filesystem::path> unsynced_directory_;
  Descriptor unsynced_folder_;
};

class PosixReadableFile final : public ReadableFile {
 public:
  explicit PosixReadableFile(int fd) : fd_(fd) {}
  ~PosixReadableFile() override { ::close(fd_); }
  PosixReadableFile(const PosixReadableFile&) = delete;
  PosixReadableFile& operator=(const PosixReadableFile&) = delete;

  std::expected<std::size_t, IoError> read(std::span<char> buffer) override {
    ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n < 0) return last_error();
    return static_cast<std::size_t>(n);
  }
  std::expected<std::uint64_t, IoError> size_bytes() override {
    struct stat st {};
    if (::fstat(fd_, &st) < 0) return last_error();
    return static_cast<std::uint64_t>(st.st_size);
  }
  IoResult seek_to(std::uint64_t offset_bytes) override {
    if (offset_bytes > static_cast<std::uint64_t>(INT64_MAX)) return std::unexpected(IoError::from_errno(EINVAL));
    if (::lseek(fd_, static_cast<off_t>(offset_bytes), SEEK_SET) < 0) return last_error();
    return {};
  }
  IoResult sync_data() override {
    if (retry_interrupted([&] { return ::fdatasync(fd_); }) < 0) return last_error();
    return {};
  }

 private:
  int fd_;
};

// The refusal of what is no regular file, the same for reading and writing.
IoError irregular_file_error(mode_t mode) {
  if (S_ISDIR(mode)) return IoError::from_errno(EISDIR);
  if (S_ISFIFO(mode)) return not_regular_file_error("named pipe");
  if (S_ISCHR(mode)) return not_regular_file_error("character device");
  if (S_ISBLK(mode)) return not_regular_file_error("block device");
  if (S_ISSOCK(mode)) return not_regular_file_error("socket");
  return not_regular_file_error("unknown kind");
}

// The check is made on the descriptor, so what is read or written is the
// file that was checked, not one swapped in under the same name meanwhile.
// The descriptor is closed when it fails.
IoResult keep_if_regular_file(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) < 0) {
    int saved = errno;
    ::close(fd);
    return std::unexpected(IoError::from_errno(saved));
  }
  if (S_ISREG(st.st_mode)) return {};
  ::close(fd);
  return std::unexpected(irregular_file_error(st.st_mode));
}

std::expected<std::unique_ptr<ReadableFile>, IoError> regular_file_reader(int fd) {
  if (auto kept = keep_if_regular_file(fd); !kept) return std::unexpected(kept.error());
  return std::make_unique<PosixReadableFile>(fd);
}

// A non-blocking open for writing fails with ENXIO where nothing can take the
// bytes: a FIFO without a reader, a socket. Such a name gets the refusal of
// its kind; the entry itself is looked at, as the open did not follow links.
IoError open_for_writing_error(OpenPlace place, int open_errno) {
  struct stat st {};
  if (open_errno == ENXIO && ::fstatat(place.folder, place.name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      !S_ISREG(st.st_mode)) {
    return irregular_file_error(st.st_mode);
  }
  return IoError::from_errno(open_errno);
}

// What a non-blocking open for writing gave (a descriptor, or -1 with errno
// set) made a descriptor of a regular file that blocks as writes expect.
std::expected<int, IoError> regular_writing_descriptor(OpenPlace place, int fd) {
  if (fd < 0) return std::unexpected(open_for_writing_error(place, errno));
  if (auto kept = keep_if_regular_file(fd); !kept) return std::unexpected(kept.error());
  // A regular file never blocks anyway; the flag goes so that the writes
  // behave exactly as they did before it was set.
  if (int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    int saved = errno;
    ::close(fd);
    return std::unexpected(IoError::from_errno(saved));
  }
  return fd;
}

}  // namespace

namespace {

// The name just opened is the file's only one, so what is written reaches
// no file that some other name shows elsewhere.
bool has_sole_name(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && st.st_nlink == 1;
}

struct OpenedForWriting {
  int fd = -1;
  bool created = false;
};

std::expected<OpenedForWriting, IoError> open_writable_at(OpenPlace place, WriteMode mode) {
  // O_NONBLOCK: opening a FIFO for writing would otherwise wait for a
  // reader, holding whoever writes (and every lock it holds) until one comes.
  const int base = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  const int create = O_CREAT | O_EXCL;
  int fd = -1;
  bool created = false;
  if (mode == WriteMode::CreateNew) {
    fd = open_at_retrying(place, base | create, kNewFileMode);
    created = true;
  } else {
    const int mode_flags = mode == WriteMode::Append || mode == WriteMode::AppendSoleName ? O_APPEND : O_TRUNC;
    // Opening an existing file and creating a missing one are two calls so
    // the file object knows whether its directory entry is new.
    for (;;) {
      fd = open_at_retrying(place, base | mode_flags);
      if (fd >= 0 || errno != ENOENT) break;
      fd = open_at_retrying(place, base | mode_flags | create, kNewFileMode);
      if (fd >= 0) {
        created = true;
        break;
      }
      if (errno != EEXIST) break;  // someone created it in between: open it as existing
    }
  }
  auto writable = regular_writing_descriptor(place, fd);
  if (!writable) return std::unexpected(writable.error());
  if (mode == WriteMode::AppendSoleName && !has_sole_name(*writable)) {
    ::close(*writable);
    return std::unexpected(IoError::from_errno(ELOOP));
  }
  return OpenedForWriting{*writable, created};
}

// An entry beneath a folder: the open folder that holds it and its own name.
struct EntryBeneath {
  Descriptor folder;
  std::string name;
  OpenPlace place() const { return OpenPlace{folder.get(), name.c_str()}; }
};

std::expected<EntryBeneath, IoError> entry_beneath(const FolderRoot& folder,
                                                   const std::filesystem::path& relative) {
  const std::filesystem::path name = relative.filename();
  if (name.empty() || name == "." || name == "..") {
    // It names a folder, or a way out of one, which is the failure to tell.
    auto whole = open_folder_beneath_without_links(folder, relative);
    if (!whole) return std::unexpected(whole.error());
    ::close(*whole);
    return std::unexpected(IoError::from_errno(EISDIR));
  }
  auto holder = open_folder_beneath_without_links(folder, relative.parent_path());
  if (!holder) return std::unexpected(holder.error());
  return EntryBeneath{Descriptor(*holder), name.string()};
}

// A file no other name shows and that holds nothing: emptying it and writing
// into it reaches no one else's bytes.
bool is_fresh_file(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && st.st_nlink == 1 && st.st_size == 0;
}

}  // namespace

std::expected<std::unique_ptr<WritableFile>, IoError> PosixFileCalls::open_for_writing(
    const std::filesystem::path& path, WriteMode mode) {
  auto opened = open_writable_at(OpenPlace{AT_FDCWD, path.c_str()}, mode);
  if (!opened) return std::unexpected(opened.error());
  std::optional<std::filesystem::path> unsynced;
  if (opened->created) unsynced = directory_of(path);
  return std::make_unique<PosixWritableFile>(opened->fd, std::move(unsynced));
}

std::expected<std::unique_ptr<WritableFile>, IoError> PosixFileCalls::open_for_writing_beneath(
    const FolderRoot& folder, const std::filesystem::path& relative, WriteMode mode) {
  auto entry = entry_beneath(folder, relative);
  if (!entry) return std::unexpected(entry.error());
  auto opened = open_writable_at(entry->place(), mode);
  if (!opened) return std::unexpected(opened.error());
  Descriptor unsynced = opened->created ? std::move(entry->folder) : Descriptor();
  return std::make_unique<PosixWritableFile>(opened->fd, std::nullopt, std::move(unsynced));
}

std::expected<int, IoError> open_checked_for_writing(const PathBeneath& file) {
  if (holds_nul(file.folder) || holds_nul(file.relative)) return std::unexpected(nul_in_path_error());
  auto entry = entry_beneath(file.folder, file.relative);
  if (!entry) return std::unexpected(entry.error());
  const int base = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  int fd = open_at_retrying(entry->place(), base | O_CREAT | O_EXCL, kNewFileMode);
  const bool created = fd >= 0;
  if (!created && errno == EEXIST) fd = open_at_retrying(entry->place(), base);
  auto writable = regular_writing_descriptor(entry->place(), fd);
  if (!writable || created || is_fresh_file(*writable)) return writable;
  ::close(*writable);
  return std::unexpected(IoError::from_errno(EEXIST));
}

std::expected<FileIdentity, IoError> identity_of_descriptor(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) < 0) return last_error();
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::expected<std::unique_ptr<ReadableFile>, IoError> PosixFileCalls::open_for_reading(
    const std::filesystem::path& path, LinkPolicy links) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
  // writer. It changes nothing for the regular files that pass the check.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
  if (links == LinkPolicy::Refuse) flags |= O_NOFOLLOW;
  int fd = open_retrying(path.c_str(), flags);
  if (fd < 0) return last_error();
  return regular_file_reader(fd);
}

std::expected<FolderRoot, IoError> PosixFileCalls::open_folder(const std::filesystem::path& path) {
  int fd = open_root_descriptor(FolderRoot::not_held(path), O_RDONLY);
  if (fd < 0) return last_error();
  return FolderRoot(path, std::make_shared<const DescriptorFolder>(fd));
}

std::expected<std::filesystem::path, IoError> PosixFileCalls::path_now(const FolderRoot& folder) {
  if (!folder.held) return folder.path;
  const auto* held = dynamic_cast<const DescriptorFolder*>(folder.held.get());
  if (!held) return std::unexpected(IoError::from_errno(EBADF));
  // The kernel keeps the open folder's current path behind its descriptor's
  // name in /proc, and marks one that was removed.
  const std::string link = "/proc/self/fd/" + std::to_string(held->descriptor());
  std::error_code ec;
  std::filesystem::path now = std::filesystem::read_symlink(link, ec);
  if (ec) return std::unexpected(IoError::from_errno(ec.value()));
  if (!now.is_absolute() || now.native().ends_with(" (deleted)")) return std::unexpected(IoError::from_errno(ENOENT));
  return now;
}

std::expected<std::unique_ptr<ReadableFile>, IoError> PosixFileCalls::open_for_reading_beneath(
    const FolderRoot& folder, const std::filesystem::path& relative, LinkPolicy links) {
  // O_NONBLOCK, as for open_for_reading: a FIFO never holds the reader.
  constexpr int kReading = O_RDONLY | O_NONBLOCK;
  if (links == LinkPolicy::Follow) {
    auto fd = open_beneath(folder, relative, kReading);
    if (!fd) return std::unexpected(fd.error());
    return regular_file_reader(*fd);
  }
  auto entry = entry_beneath(folder, relative);
  if (!entry) return std::unexpected(entry.error());
  int fd = open_at_retrying(entry->place(), kReading | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return last_error();
  return regular_file_reader(fd);
}

std::expected<FolderRoot, IoError> PosixFileCalls::open_folder_beneath(const FolderRoot& folder,
                                                                      const std::filesystem::path& relative) {
  auto fd = open_folder_beneath_without_links(folder, relative);
  if (!fd) return std::unexpected(fd.error());
  return FolderRoot(relative.empty() ? folder.path : folder.path / relative,
                    std::make_shared<const DescriptorFolder>(*fd));
}

IoResult PosixFileCalls::create_directory_beneath(const FolderRoot& folder, const std::filesystem::path& relative) {
  auto entry = entry_beneath(folder, relative);
  if (!entry) return std::unexpected(entry.error());
  constexpr mode_t kNewFolderMode = 0777;  // narrowed by the umask
  if (retry_interrupted([&] { return ::mkdirat(entry->folder.get(), entry->name.c_str(), kNewFolderMode); }) == 0)
    return {};
  if (errno != EEXIST) return last_error();
  // What stood there already is taken only when it is a folder itself.
  struct stat st {};
  if (::fstatat(entry->folder.get(), entry->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) < 0) return last_error();
  if (S_ISDIR(st.st_mode)) return {};
  return std::unexpected(IoError::from_errno(S_ISLNK(st.st_mode) ? ELOOP : EEXIST));
}

IoResult PosixFileCalls::sync_directory_beneath(const FolderRoot& folder, const std::filesystem::path& relative) {
  auto fd = open_folder_beneath_without_links(folder, relative);
  if (!fd) return std::unexpected(fd.error());
  Descriptor synced(*fd);
  return sync_descriptor(synced.get());
}

IoResult PosixFileCalls::create_directories(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return std::unexpected(IoError::from_errno(ec.value()));
  return {};
}

IoResult PosixFileCalls::rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) < 0) return last_error();
  const std::filesystem::path to_directory = directory_of(to);
  if (auto r = sync_directory_entries(to_directory); !r) return r;
  const std::filesystem::path from_directory = directory_of(from);
  if (from_directory != to_directory) return sync_directory_entries(from_directory);
  return {};
}

IoResult PosixFileCalls::rename_replacing_beneath(const FolderRoot& folder, const std::filesystem::path& from,
                                                  const std::filesystem::path& to) {
  auto source = entry_beneath(folder, from);
  if (!source) return std::unexpected(source.error());
  auto target = entry_beneath(folder, to);
  if (!target) return std::unexpected(target.error());
  if (::renameat(source->folder.get(), source->name.c_str(), target->folder.get(), target->name.c_str()) < 0)
    return last_error();
  if (auto r = sync_descriptor(target->folder.get()); !r) return r;
  if (from.parent_path() != to.parent_path()) return sync_descriptor(source->folder.get());
  return {};
}

IoResult PosixFileCalls::remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) < 0) return last_error();
  return {};
}

IoResult PosixFileCalls::remove_file_beneath(const FolderRoot& folder,
                                             const std::filesystem::path& relative) {
  auto entry = entry_beneath(folder, relative);
  if (!entry) return std::unexpected(entry.error());
  if (::unlinkat(entry->folder.get(), entry->name.c_str(), 0) < 0) return last_error();
  return {};
}

std::expected<EntryKind, IoError> PosixFileCalls::entry_kind(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) < 0) {
    if (errno == ENOENT) return EntryKind::Missing;
    return last_error();
  }
  return kind_of(st.st_mode);
}

namespace {

using OpenDirectory = std::unique_ptr<DIR, int (*)(DIR*)>;

std::expected<std::vector<DirectoryEntry>, IoError> entries_of(const OpenDirectory& folder) {
  std::vector<DirectoryEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(folder.get());
    if (!entry) {
      if (errno != 0) return last_error();
      return entries;
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    struct stat st {};
    const bool seen = ::fstatat(::dirfd(folder.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    entries.push_back(DirectoryEntry{std::string(name), seen ? kind_of(st.st_mode) : EntryKind::Missing});
  }
}

}  // namespace

std::expected<std::vector<DirectoryEntry>, IoError> PosixFileCalls::list_directory(
    const std::filesystem::path& path) {
  OpenDirectory folder(::opendir(path.c_str()), &::closedir);
  if (!folder) return last_error();
  return entries_of(folder);
}

std::expected<std::vector<DirectoryEntry>, IoError> PosixFileCalls::list_directory_beneath(
    const FolderRoot& folder, const std::filesystem::path& relative) {
  auto fd = open_folder_beneath_without_links(folder, relative);
  if (!fd) return std::unexpected(fd.error());
  OpenDirectory listed(::fdopendir(*fd), &::closedir);
  if (!listed) {
    const int saved = errno;
    ::close(*fd);
    return std::unexpected(IoError::from_errno(saved));
  }
  return entries_of(listed);
}

std::expected<EntryKind, IoError> PosixFileCalls::entry_kind_beneath(const FolderRoot& folder,
                                                                    const std::filesystem::path& relative) {
  auto entry = entry_beneath(folder, relative);
  if (!entry) {
    // No folder on the way, or a file where one belongs: nothing stands there.
    const int code = entry.error().os_code;
    if (code == ENOENT || code == ENOTDIR) return EntryKind::Missing;
    return std::unexpected(entry.error());
  }
  struct stat st {};
  if (::fstatat(entry->folder.get(), entry->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) < 0) {
    if (errno == ENOENT) return EntryKind::Missing;
    return last_error();
  }
  return kind_of(st.st_mode);
}

IoResult PosixFileCalls::remove_tree(const std::filesystem::path& path) {
  std::error_code ec;
  // remove_all looks at every entry without following it, so a link inside
  // the folder goes and what it names stays.
  std::filesystem::remove_all(path, ec);
  if (ec) return std::unexpected(IoError::from_errno(ec.value()));
  return {};
}

std::expected<std::chrono::system_clock::time_point, IoError> PosixFileCalls::last_modified(
    const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) < 0) return last_error();
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

IoResult PosixFileCalls::sync_directory(const std::filesystem::path& path) {
  return sync_directory_entries(path);
}

// ---- the refusal of a NUL, once for every operation ----------------------

namespace {

// The system would read a path only up to its NUL and act on another file.
template <class Call, class... Paths>
auto refusing_nul(Call call, const Paths&... paths) -> decltype(call()) {
  if ((holds_nul(paths) || ...)) return std::unexpected(nul_in_path_error());
  return call();
}

}  // namespace

std::expected<std::unique_ptr<WritableFile>, IoError> PosixFileSystem::open_for_writing(
    const std::filesystem::path& path, WriteMode mode) {
  return refusing_nul([&] { return calls_.open_for_writing(path, mode); }, path);
}

std::expected<std::unique_ptr<ReadableFile>, IoError> PosixFileSystem::open_for_reading(
    const std::filesystem::path& path, LinkPolicy links) {
  return refusing_nul([&] { return calls_.open_for_reading(path, links); }, path);
}

std::expected<FolderRoot, IoError> PosixFileSystem::open_folder(const std::filesystem::path& path) {
  return refusing_nul([&] { return calls_.open_folder(path); }, path);
}

std::expected<std::filesystem::path, IoError> PosixFileSystem::path_now(const FolderRoot& folder) {
  return calls_.path_now(folder);
}

std::expected<std::unique_ptr<ReadableFile>, IoError> PosixFileSystem::open_for_reading_beneath(
    const FolderRoot& folder, const std::filesystem::path& relative, LinkPolicy links) {
  return refusing_nul([&] { return calls_.open_for_reading_beneath(folder, relative, links); }, folder, relative);
}

std::expected<EntryKind, IoError> PosixFileSystem::entry_kind_beneath(const FolderRoot& folder,
                                                                     const std::filesystem::path& relative) {
  return refusing_nul([&] { return calls_.entry_kind_beneath(folder, relative); }, folder, relative);
}

std::expected<std::vector<DirectoryEntry>, IoError> PosixFileSystem::list_directory_beneath(
    const FolderRoot& folder, const std::filesystem::path& relative) {
  return refusing_nul([&] { return calls_.list_directory_beneath(folder, relative); }, folder, relative);
}

std::expected<std::unique_ptr<WritableFile>, IoError> PosixFileSystem::open_for_writing_beneath(
    const FolderRoot& folder, const std::filesystem::path& relative, WriteMode mode) {
  return refusing_nul([&] { return calls_.open_for_writing_beneath(folder, relative, mode); }, folder, relative);
}

IoResult PosixFileSystem::rename_replacing_beneath(const FolderRoot& folder,
                                                   const std::filesystem::path& from,
                                                   const std::filesystem::path& to) {
  return refusing_nul([&] { return calls_.rename_replacing_beneath(folder, from, to); }, folder, from, to);
}

IoResult PosixFileSystem::remove_file_beneath(const FolderRoot& folder,
                                              const std::filesystem::path& relative) {
  return refusing_nul([&] { return calls_.remove_file_beneath(folder, relative); }, folder, relative);
}

std::expected<FolderRoot, IoError> PosixFileSystem::open_folder_beneath(const FolderRoot& folder,
                                                                       const std::filesystem::path& relative) {
  return refusing_nul([&] { return calls_.open_folder_beneath(folder, relative); }, folder, relative);
}

IoResult PosixFileSystem::create_directory_beneath(const FolderRoot& folder, const std::filesystem::path& relative) {
  return refusing_nul([&] { return calls_.create_directory_beneath(folder, relative); }, folder, relative);
}

IoResult PosixFileSystem::sync_directory_beneath(const FolderRoot& folder, const std::filesystem::path& relative) {
  return refusing_nul([&] { return calls_.sync_directory_beneath(folder, relative); }, folder, relative);
}

IoResult PosixFileSystem::create_directories(const std::filesystem::path& path) {
  return refusing_nul([&] { return calls_.create_directories(path); }, path);
}

IoResult PosixFileSystem::rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  return refusing_nul([&] { return calls_.rename_replacing(from, to); }, from, to);
}

IoResult PosixFileSystem::remove_file(const std::filesystem::path& path) {
  return refusing_nul([&] { return calls_.remove_file(path); }, path);
}

std::expected<EntryKind, IoError> PosixFileSystem::entry_kind(const std::filesystem::path& path) {
  return refusing_nul([&] { return calls_.entry_kind(path); }, path);
}

std::expected<std::vector<DirectoryEntry>, IoError> PosixFileSystem::list_directory(
    const std::filesystem::path& path) {
  return refusing_nul([&] { return calls_.list_directory(path); }, path);
}

IoResult PosixFileSystem::remove_tree(const std::filesystem::path& path) {
  return refusing_nul([&] { return calls_.remove_tree(path); }, path);
}

std::expected<RemovalOutcome, IoError> PosixFileSystem::remove_beneath(const FolderRoot& folder,
                                                                       const std::filesystem::path& relative,
                                                                       EntryKind kind) {
  return refusing_nul([&] { return calls_.remove_beneath(folder, relative, kind); }, folder, relative);
}

std::expected<std::chrono::system_clock::time_point, IoError> PosixFileSystem::last_modified(
    const std::filesystem::path& path) {
  return refusing_nul([&] { return calls_.last_modified(path); }, path);
}

IoResult PosixFileSystem::sync_directory(const std::filesystem::path& path) {
  return refusing_nul([&] { return calls_.sync_directory(path); }, path);
}

}  // namespace larkpin::platform
