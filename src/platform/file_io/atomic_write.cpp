#include "platform/file_io/atomic_write.h"

#include <cerrno>
#include <string>

#include "base/utf8_lossy.h"

#include "platform/file_io/file_sinks.h"

namespace larkpin::platform {

namespace {

namespace fs = std::filesystem;

// The calls the writer makes, on whole paths.
struct ByPath {
  FileSystem& files;
  auto create_new(const fs::path& path) const { return files.open_for_writing(path, WriteMode::CreateNew); }
  auto kind(const fs::path& path) const { return files.entry_kind(path); }
  IoResult remove(const fs::path& path) const { return files.remove_file(path); }
  IoResult rename(const fs::path& from, const fs::path& to) const { return files.rename_replacing(from, to); }
  fs::path whole(const fs::path& path) const { return path; }
};

// The same calls on paths beneath a folder, each reached from it as the
// folder's root says, so that a held folder is the one written to.
struct Beneath {
  FileSystem& files;
  const FolderRoot& folder;
  auto create_new(const fs::path& relative) const {
    return files.open_for_writing_beneath(folder, relative, WriteMode::CreateNew);
  }
  auto kind(const fs::path& relative) const { return files.entry_kind_beneath(folder, relative); }
  IoResult remove(const fs::path& relative) const { return files.remove_file_beneath(folder, relative); }
  IoResult rename(const fs::path& from, const fs::path& to) const {
    return files.rename_replacing_beneath(folder, from, to);
  }
  fs::path whole(const fs::path& relative) const { return folder.path / relative; }
};

template <class Calls>
std::expected<std::unique_ptr<WritableFile>, IoError> create_fresh(const Calls& calls, const fs::path& path) {
  auto file = calls.create_new(path);
  if (file || file.error().os_code != EEXIST) return file;
  auto kind = calls.kind(path);
  if (!kind) return std::unexpected(kind.error());
  switch (*kind) {
    case EntryKind::Missing: break;
    case EntryKind::RegularFile:
    case EntryKind::SymbolicLink:
      // The removal takes the name itself: a link, or one that replaced the
      // stale file meanwhile, goes without what it points to.
      if (auto removed = calls.remove(path); !removed && removed.error().os_code != ENOENT)
        return std::unexpected(removed.error());
      break;
    case EntryKind::Directory:
    case EntryKind::Other: return std::unexpected(occupied_name_error(calls.whole(path)));
  }
  // Someone who recreates the name in between wins; the caller fails
  // rather than write into what they made.
  auto again = calls.create_new(path);
  if (!again && again.error().os_code == EEXIST) return std::unexpected(occupied_name_error(calls.whole(path)));
  return again;
}

template <class Calls>
IoResult write_atomically(const Calls& calls, const fs::path& target, std::string_view temporary_extension,
                          ContentWriter write_content) {
  const fs::path temporary = temporary_sibling(target, temporary_extension);
  auto file = create_fresh(calls, temporary);
  if (!file) return std::unexpected(file.error());

  auto written = [&]() -> IoResult {
    BufferedSink sink(**file);
    if (auto r = write_content(sink); !r) return r;
    if (auto r = sink.flush(); !r) return r;
    if (auto r = (*file)->sync_all(); !r) return r;
    file->reset();  // closed before the rename, so no descriptor outlives the name
    return calls.rename(temporary, target);
  }();
  if (!written) {
    // Left in place it would only hold a fragment and the disk space a full
    // disk needs back; a failed removal changes nothing for the target.
    file->reset();
    (void)calls.remove(temporary);
  }
  return written;
}

}  // namespace

std::filesystem::path temporary_sibling(const std::filesystem::path& target, std::string_view temporary_extension) {
  std::filesystem::path sibling = target;
  sibling.replace_extension(std::string(".").append(temporary_extension));
  return sibling;
}

IoError occupied_name_error(const std::filesystem::path& path) {
  return IoError{EEXIST, path_text(path) + ": " + os_error_text(EEXIST)};
}

bool is_occupied_name(const IoError& error) { return error.os_code == EEXIST; }

std::expected<std::unique_ptr<WritableFile>, IoError> create_fresh_file(FileSystem& files,
                                                                       const std::filesystem::path& path) {
  return create_fresh(ByPath{files}, path);
}

std::expected<std::unique_ptr<WritableFile>, IoError> create_fresh_file_beneath(FileSystem& files,
                                                                               const PathBeneath& file) {
  return create_fresh(Beneath{files, file.folder}, file.relative);
}

IoResult write_file_atomically(FileSystem& files, const std::filesystem::path& target,
                               std::string_view temporary_extension, ContentWriter write_content) {
  return write_atomically(ByPath{files}, target, temporary_extension, write_content);
}

IoResult write_file_atomically_beneath(FileSystem& files, const PathBeneath& target,
                                       std::string_view temporary_extension, ContentWriter write_content) {
  return write_atomically(Beneath{files, target.folder}, target.relative, temporary_extension, write_content);
}

}  // namespace larkpin::platform
