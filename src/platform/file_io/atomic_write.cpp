#include "platform/file_io/atomic_write.h"

#include <cerrno>
#include <string>

#include "platform/file_io/file_sinks.h"

namespace larkpin::platform {

std::filesystem::path temporary_sibling(const std::filesystem::path& target, std::string_view temporary_extension) {
  std::filesystem::path sibling = target;
  sibling.replace_extension(std::string(".").append(temporary_extension));
  return sibling;
}

std::expected<std::unique_ptr<WritableFile>, IoError> create_fresh_file(FileSystem& files,
                                                                       const std::filesystem::path& path) {
  auto file = files.open_for_writing(path, WriteMode::CreateNew);
  if (file || file.error().os_code != EEXIST) return file;
  auto kind = files.entry_kind(path);
  if (!kind) return std::unexpected(kind.error());
  if (*kind != EntryKind::RegularFile && *kind != EntryKind::Missing) return file;
  // Should a link replace the stale file between the check and the removal,
  // the removal takes the link, never what it points to.
  if (*kind == EntryKind::RegularFile) {
    if (auto removed = files.remove_file(path); !removed && removed.error().os_code != ENOENT)
      return std::unexpected(removed.error());
  }
  // Someone who recreates the name in between wins; the caller fails
  // rather than write into what they made.
  return files.open_for_writing(path, WriteMode::CreateNew);
}

IoResult write_file_atomically(FileSystem& files, const std::filesystem::path& target,
                               std::string_view temporary_extension, ContentWriter write_content) {
  const std::filesystem::path temporary = temporary_sibling(target, temporary_extension);
  auto file = create_fresh_file(files, temporary);
  if (!file) return std::unexpected(file.error());

  auto written = [&]() -> IoResult {
    BufferedSink sink(**file);
    if (auto r = write_content(sink); !r) return r;
    if (auto r = sink.flush(); !r) return r;
    if (auto r = (*file)->sync_all(); !r) return r;
    file->reset();  // closed before the rename, so no descriptor outlives the name
    return files.rename_replacing(temporary, target);
  }();
  if (!written) {
    // Left in place it would only hold a fragment and the disk space a full
    // disk needs back; a failed removal changes nothing for the target.
    file->reset();
    (void)files.remove_file(temporary);
  }
  return written;
}

}  // namespace larkpin::platform
