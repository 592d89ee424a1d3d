#pragma once
// The file operations of PosixFileSystem as system calls on descriptors. A
// path reaches them as given: PosixFileSystem refuses one holding a NUL
// before it calls any of them, and nothing else calls them.

#include "platform/file_system.h"

namespace larkpin::platform {

class PosixFileCalls {
 public:
  std::expected<std::unique_ptr<WritableFile>, IoError> open_for_writing(const std::filesystem::path& path,
                                                                         WriteMode mode);
  std::expected<std::unique_ptr<ReadableFile>, IoError> open_for_reading(const std::filesystem::path& path,
                                                                         LinkPolicy links);
  std::expected<FolderRoot, IoError> open_folder(const std::filesystem::path& path);
  std::expected<std::filesystem::path, IoError> path_now(const FolderRoot& folder);
  std::expected<std::unique_ptr<ReadableFile>, IoError> open_for_reading_beneath(
      const FolderRoot& folder, const std::filesystem::path& relative, LinkPolicy links);
  std::expected<std::unique_ptr<WritableFile>, IoError> open_for_writing_beneath(const FolderRoot& folder,
                                                                                 const std::filesystem::path& relative,
                                                                                 WriteMode mode);
  IoResult rename_replacing_beneath(const FolderRoot& folder, const std::filesystem::path& from,
                                    const std::filesystem::path& to);
  IoResult remove_file_beneath(const FolderRoot& folder, const std::filesystem::path& relative);
  std::expected<EntryKind, IoError> entry_kind_beneath(const FolderRoot& folder,
                                                       const std::filesystem::path& relative);
  std::expected<std::vector<DirectoryEntry>, IoError> list_directory_beneath(const FolderRoot& folder,
                                                                             const std::filesystem::path& relative);
  std::expected<FolderRoot, IoError> open_folder_beneath(const FolderRoot& folder,
                                                         const std::filesystem::path& relative);
  IoResult create_directory_beneath(const FolderRoot& folder, const std::filesystem::path& relative);
  IoResult sync_directory_beneath(const FolderRoot& folder, const std::filesystem::path& relative);
  IoResult create_directories(const std::filesystem::path& path);
  IoResult rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);
  IoResult remove_file(const std::filesystem::path& path);
  std::expected<EntryKind, IoError> entry_kind(const std::filesystem::path& path);
  std::expected<std::vector<DirectoryEntry>, IoError> list_directory(const std::filesystem::path& path);
  IoResult remove_tree(const std::filesystem::path& path);
  std::expected<RemovalOutcome, IoError> remove_beneath(const FolderRoot& folder,
                                                        const std::filesystem::path& relative, EntryKind kind);
  std::expected<std::chrono::system_clock::time_point, IoError> last_modified(const std::filesystem::path& path);
  IoResult sync_directory(const std::filesystem::path& path);
};

}  // namespace larkpin::platform
