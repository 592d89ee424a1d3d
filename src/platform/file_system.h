#pragma once
// The raw file operations every file the program reads or writes goes
// through. The layer only carries out calls and reports the operating
// system's errors; what a write means (journal lines, error records) is
// decided above. The whole-file reader and the atomic writer built on these
// calls live in platform/file_io/.
//
// Every failure is an IoError whose text reads "message (os error N)", which
// is what the error mapping of the capture subsystems relies on. A path
// holding a NUL character is refused before the system sees it, since the
// system would read it only up to the NUL and act on another file.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/io_error.h"

namespace larkpin::platform {

using IoResult = std::expected<void, IoError>;

// Which file an open reaches, whatever its name leads to by now: two opens
// reach the same file exactly when their identities are equal.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// An open file for writing. Destroying it closes the descriptor; a close
// failure is not reported because every caller has synced before.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  // May accept fewer bytes than given. An interrupted call is an IoError with
  // os_code EINTR so the caller decides to repeat it.
  virtual std::expected<std::size_t, IoError> write(std::span<const char> bytes) = 0;
  // Data and metadata on the disk (whole-file writes before their rename).
  virtual IoResult sync_all() = 0;
  // Data on the disk, metadata only as far as needed to read it back (journal
  // lines). When the open created the file, its directory entry is synced too.
  virtual IoResult sync_data() = 0;
  virtual std::expected<std::uint64_t, IoError> size_bytes() = 0;
  virtual IoResult truncate(std::uint64_t length_bytes) = 0;
  virtual std::expected<FileIdentity, IoError> identity() = 0;
};

class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // 0 at the end of the file; EINTR as an IoError, like write.
  virtual std::expected<std::size_t, IoError> read(std::span<char> buffer) = 0;
  // The length of the open file (not of whatever the name holds now).
  virtual std::expected<std::uint64_t, IoError> size_bytes() = 0;
  // The next read starts at offset_bytes from the file's start; a position
  // past the end is no failure, the read there gives 0.
  virtual IoResult seek_to(std::uint64_t offset_bytes) = 0;
  // The file's data on the disk, as WritableFile::sync_data, for a file the
  // program wrote before and checks here before anything names it. Opening
  // for reading makes no name, so no folder is synced.
  virtual IoResult sync_data() = 0;
};

// Whether the last component of a path read may be a symbolic link.
enum class LinkPolicy {
  Follow,  // files the user or another program may have linked (settings, a picked folder's files)
  Refuse,  // files the program wrote itself, whose link could only have been planted
};

// What stands under a name, the name's own entry (a link is not followed).
enum class EntryKind { Missing, RegularFile, Directory, SymbolicLink, Other };

// One name inside a folder and what stands under it (a link is not followed).
// An entry that went away between the listing and the look at it is Missing.
struct DirectoryEntry {
  std::string name;
  EntryKind kind = EntryKind::Missing;
  bool operator==(const DirectoryEntry&) const = default;
};

// What a removal beneath a folder did with the name it was given.
enum class RemovalOutcome {
  Removed,
  Missing,    // nothing stood under the name, or no folder on the way to it
  LeftAlone,  // something else stood there: a link, another kind, a folder not empty
};

// A folder held open (FileSystem::open_folder). Only the file system that
// opened it can resolve names from it; it closes when the last holder lets go.
class HeldFolder {
 public:
  virtual ~HeldFolder() = default;
};

struct PathBeneath;

// The folder the beneath calls resolve their names from. Its path is what is
// shown and reported. Until the folder is held, the path is followed as given
// at every call; once it is, every name is resolved from the folder that was
// opened, so that a folder renamed and replaced by another, a link or nothing
// is still the one acted on and nothing is written, read or removed at the
// path's new target. Copies share the one open folder.
//
// No path becomes one silently: a folder is held by the file system that
// opened it, or named by not_held where the program truly reaches it by name.
struct FolderRoot {
  std::filesystem::path path;
  std::shared_ptr<const HeldFolder> held;

  FolderRoot() = default;
  FolderRoot(std::filesystem::path folder_path, std::shared_ptr<const HeldFolder> held_folder)
      : path(std::move(folder_path)), held(std::move(held_folder)) {}

  // The few folders reached by their name at every call: the data folder,
  // the capture root, a folder the user picked, a folder given to a command
  // before it is opened. Whatever the name leads to at a call is acted on.
  static FolderRoot not_held(std::filesystem::path folder_path) { return FolderRoot(std::move(folder_path), nullptr); }

  // A name beneath this folder, which keeps the hold.
  PathBeneath operator/(const std::filesystem::path& relative) const;
};

// A file named from a folder it has to stay beneath: `relative` is resolved
// beneath the folder, as FolderRoot says.
struct PathBeneath {
  FolderRoot folder;
  std::filesystem::path relative;
  std::filesystem::path whole() const { return folder.path / relative; }
  PathBeneath operator/(const std::filesystem::path& name) const { return {folder, relative / name}; }
};

inline PathBeneath FolderRoot::operator/(const std::filesystem::path& relative) const { return {*this, relative}; }

enum class WriteMode {
  Truncate,   // create or empty an existing file
  Append,     // create when missing, never truncate; every write lands at the end
  CreateNew,  // refuse an existing file
  // Append, and only to a regular file with one name: a second name (a hard
  // link to a file elsewhere) fails as a link does, with os_code ELOOP, so
  // that lines meant for the program's own file never reach another's.
  AppendSoleName,
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // A symbolic link in the last component is refused: the files written here
  // belong to the program's own folders and are never meant to lead elsewhere.
  // Like a read, the open never waits and accepts only a regular file: a
  // folder is "Is a directory (os error 21)", anything else that is no
  // regular file (a FIFO, with or without a reader) not_regular_file_error.
  virtual std::expected<std::unique_ptr<WritableFile>, IoError> open_for_writing(const std::filesystem::path& path,
                                                                                 WriteMode mode) = 0;
  // Opens without waiting and accepts only a regular file, so a FIFO never
  // blocks the caller and a device never feeds it without end: a folder is
  // "Is a directory (os error 21)", anything else that is no regular file a
  // failure of its own text (not_regular_file_error).
  virtual std::expected<std::unique_ptr<ReadableFile>, IoError> open_for_reading(const std::filesystem::path& path,
                                                                                 LinkPolicy links) = 0;
  // Opens the folder at `path` (followed as given) and holds it, so that the
  // beneath calls given the answer act on this folder from now on. A missing
  // one is "No such file or directory (os error 2)", a file "Not a directory
  // (os error 20)".
  virtual std::expected<FolderRoot, IoError> open_folder(const std::filesystem::path& path) = 0;
  // Where the folder is now: for a held folder the path the system keeps for
  // it, which follows it through renames ("No such file or directory (os
  // error 2)" once it was deleted); for one not held, its own path.
  virtual std::expected<std::filesystem::path, IoError> path_now(const FolderRoot& folder) = 0;
  // The same open of `relative` beneath `folder`, every name resolved from the
  // folder's own descriptor one at a time, so that what is checked is what is
  // opened even while the tree changes. With LinkPolicy::Follow a link is
  // followed only where its target stays beneath the folder (an absolute one
  // only through the folder's own path), and a "..", an absolute `relative`
  // or a link leading out of it fails with os_code EXDEV, as the kernel's own
  // beneath-resolution does. With LinkPolicy::Refuse, for a file the program
  // wrote itself, no link is followed in any name: one fails with os_code
  // ELOOP, as open_for_writing_beneath refuses it.
  virtual std::expected<std::unique_ptr<ReadableFile>, IoError> open_for_reading_beneath(
      const FolderRoot& folder, const std::filesystem::path& relative, LinkPolicy links) = 0;
  // The same open for a file of one of the program's own folders, `relative`
  // resolved beneath `folder` without following a link in any of its names,
  // so that a folder inside swapped for a link leads nowhere else: a link on
  // the way fails as one at the last name does, with os_code ELOOP (with
  // CreateNew a link at the last name stays EEXIST), and a ".." or an
  // absolute `relative` leading out of the folder with os_code EXDEV.
  virtual std::expected<std::unique_ptr<WritableFile>, IoError> open_for_writing_beneath(
      const FolderRoot& folder, const std::filesystem::path& relative, WriteMode mode) = 0;
  // rename_replacing of two names beneath `folder`, each one's folder reached
  // as open_for_writing_beneath reaches it; the names themselves are not
  // followed, as rename never follows them.
  virtual IoResult rename_replacing_beneath(const FolderRoot& folder, const std::filesystem::path& from,
                                            const std::filesystem::path& to) = 0;
  // remove_file of a name beneath `folder`, reached the same way.
  virtual IoResult remove_file_beneath(const FolderRoot& folder, const std::filesystem::path& relative) = 0;
  // entry_kind of a name beneath `folder`, its folder reached the same way; a
  // name whose folder is missing is Missing, one behind a link fails with
  // os_code ELOOP.
  virtual std::expected<EntryKind, IoError> entry_kind_beneath(const FolderRoot& folder,
                                                               const std::filesystem::path& relative) = 0;
  // list_directory of the folder `relative` names beneath `folder` (the
  // folder itself when it is empty), reached the same way.
  virtual std::expected<std::vector<DirectoryEntry>, IoError> list_directory_beneath(
      const FolderRoot& folder, const std::filesystem::path& relative) = 0;
  // Opens the folder `relative` names beneath `folder` (the folder itself
  // when it is empty), reached as open_for_writing_beneath reaches a file's
  // folder, and holds it: a link in any name, the last one too, fails with
  // os_code ELOOP, a missing name is "No such file or directory (os error
  // 2)", a file "Not a directory (os error 20)". The answer's path is the
  // folder's path and `relative`.
  virtual std::expected<FolderRoot, IoError> open_folder_beneath(const FolderRoot& folder,
                                                                 const std::filesystem::path& relative) = 0;
  // Makes the one folder `relative` names beneath `folder`, its parent
  // reached the same way. A folder already there is no failure; a link there
  // is left alone and fails with os_code ELOOP, any other entry with EEXIST.
  // The new name is durable only once its parent is synced.
  virtual IoResult create_directory_beneath(const FolderRoot& folder, const std::filesystem::path& relative) = 0;
  // sync_directory of the folder `relative` names beneath `folder` (the
  // folder itself when it is empty), reached the same way.
  virtual IoResult sync_directory_beneath(const FolderRoot& folder, const std::filesystem::path& relative) = 0;
  // The folder and every missing parent; an existing folder is no failure.
  virtual IoResult create_directories(const std::filesystem::path& path) = 0;
  // Moves from over to in one step, replacing an existing to. Returns only
  // once the rename itself is on the disk (the directory is synced).
  virtual IoResult rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  virtual IoResult remove_file(const std::filesystem::path& path) = 0;
  virtual std::expected<EntryKind, IoError> entry_kind(const std::filesystem::path& path) = 0;
  // The entries of a folder in the order the system lists them, "." and ".."
  // left out. The folder itself may be reached through a link (a capture
  // root the user linked elsewhere); a missing one is "No such file or
  // directory (os error 2)", a file "Not a directory (os error 20)".
  virtual std::expected<std::vector<DirectoryEntry>, IoError> list_directory(const std::filesystem::path& path) = 0;
  // Deletes a folder with everything in it. A link inside is removed, never
  // what it points to. A missing path is no failure; what was deleted before
  // a failure stays deleted.
  virtual IoResult remove_tree(const std::filesystem::path& path) = 0;
  // Removes what `relative` names beneath `folder` when it is of `kind`: a
  // regular file, or a folder that holds nothing. The folder is reached as
  // FolderRoot says; every name of `relative` is opened from its parent's descriptor
  // and never followed, so a link in place of any of them, or of the entry
  // itself, is left as it is and so is what it points to. An entry swapped
  // for a link between the look and the removal is removed as a link at most.
  // An empty `relative` with kind Directory is the folder itself, removed
  // from the parent its absolute path names, and, when it is held, only while
  // that name still holds the very folder that was opened (LeftAlone when it
  // does not). An absolute `relative` or one holding ".." fails with os_code
  // EXDEV, as the beneath open does; an empty one for a file, a folder path
  // with no plain last name, or another kind, with EINVAL.
  virtual std::expected<RemovalOutcome, IoError> remove_beneath(const FolderRoot& folder,
                                                                const std::filesystem::path& relative,
                                                                EntryKind kind) = 0;
  // When the entry itself (not what a link names) was last modified.
  virtual std::expected<std::chrono::system_clock::time_point, IoError> last_modified(
      const std::filesystem::path& path) = 0;
  // The folder's own entries on the disk: a name just made in it, such as a
  // new folder, survives a power cut only once this returns.
  virtual IoResult sync_directory(const std::filesystem::path& path) = 0;
};

// "not a regular file: <kind>" for what the opens refuse besides a folder;
// kind is "named pipe", "character device", "block device", "socket".
inline IoError not_regular_file_error(std::string_view kind) {
  return IoError::from_text("not a regular file: " + std::string(kind));
}

// The refusal of a path that holds a NUL character.
inline IoError nul_in_path_error() { return IoError::from_text("file name contained an unexpected NUL byte"); }
inline bool holds_nul(const std::filesystem::path& path) {
  return path.native().find('\0') != std::string::npos;
}
inline bool holds_nul(const FolderRoot& folder) { return holds_nul(folder.path); }

}  // namespace larkpin::platform
