#pragma once
// The file operations on POSIX descriptors. Every path is checked here, once,
// before any system call sees it: one holding a NUL is refused.

#include "platform/file_system.h"
#include "platform/linux/files/posix_file_calls.h"

namespace larkpin::platform {

class PosixFileSystem final : public FileSystem {
 public:
  std::expected<std::unique_ptr<WritableFile>, IoError> open_for_writing(const std::filesystem::path& path,
                                                                         WriteMode mode) override;
  std::expected<std::unique_ptr<ReadableFile>, IoError> open_for_reading(const std::filesystem::path& path,
                                                                         LinkPolicy links) override;
  std::expected<FolderRoot, IoError> open_folder(const std::filesystem::path& path) override;
  std::expected<std::filesystem::path, IoError> path_now(const FolderRoot& folder) override;
  std::expected<std::unique_ptr<ReadableFile>, IoError> open_for_reading_beneath(
      const FolderRoot& folder, const std::filesystem::path& relative, LinkPolicy links) override;
  std::expected<std::unique_ptr<WritableFile>, IoError> open_for_writing_beneath(const FolderRoot& folder,
                                                                                 const std::filesystem::path& relative,
                                                                                 WriteMode mode) override;
  IoResult rename_replacing_beneath(const FolderRoot& folder, const std::filesystem::path& from,
                                    const std::filesystem::path& to) override;
  IoResult remove_file_beneath(const FolderRoot& folder, const std::filesystem::path& relative) override;
  std::expected<EntryKind, IoError> entry_kind_beneath(const FolderRoot& folder,
                                                       const std::filesystem::path& relative) override;
  std::expected<std::vector<DirectoryEntry>, IoError> list_directory_beneath(const FolderRoot& folder,
                                                                             const std::filesystem::path& relative) override;
  std::expected<FolderRoot, IoError> open_folder_beneath(const FolderRoot& folder,
                                                         const std::filesystem::path& relative) override;
  IoResult create_directory_beneath(const FolderRoot& folder, const std::filesystem::path& relative) override;
  IoResult sync_directory_beneath(const FolderRoot& folder, const std::filesystem::path& relative) override;
  IoResult create_directories(const std::filesystem::path& path) override;
  IoResult rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) override;
  IoResult remove_file(const std::filesystem::path& path) override;
  std::expected<EntryKind, IoError> entry_kind(const std::filesystem::path& path) override;
  std::expected<std::vector<DirectoryEntry>, IoError> list_directory(const std::filesystem::path& path) override;
  IoResult remove_tree(const std::filesystem::path& path) override;
  std::expected<RemovalOutcome, IoError> remove_beneath(const FolderRoot& folder,
                                                        const std::filesystem::path& relative, EntryKind kind) override;
  std::expected<std::chrono::system_clock::time_point, IoError> last_modified(
      const std::filesystem::path& path) override;
  IoResult sync_directory(const std::filesystem::path& path) override;

 private:
  PosixFileCalls calls_;
};

// A descriptor for writing, opened as open_for_writing_beneath opens (never
// waiting, never through a link in any name, only a regular file), for a
// library that writes only through a name of its own: handed
// "/proc/self/fd/<descriptor>", it opens the very file that was checked,
// whatever the name holds by then. Such a library empties what it opens, so
// only a fresh file is taken: one created here, or an empty one with no
// other name (made by whoever chose the name); anything else, a hard link
// to a file elsewhere among them, is "File exists (os error 17)" and left
// as it was. The caller closes the descriptor.
std::expected<int, IoError> open_checked_for_writing(const PathBeneath& file);

// The identity of the file an open descriptor reaches.
std::expected<FileIdentity, IoError> identity_of_descriptor(int fd);

}  // namespace larkpin::platform
