#include "platform/file_io/whole_file.h"

#include <cerrno>
#include <vector>

namespace larkpin::platform {

namespace {
constexpr std::size_t kReadChunkBytes = 65536;
}  // namespace

std::expected<std::string, IoError> read_whole_file(FileSystem& files, const std::filesystem::path& path,
                                                    LinkPolicy links) {
  auto file = files.open_for_reading(path, links);
  if (!file) return std::unexpected(file.error());
  return read_whole_file(**file);
}

std::expected<std::string, IoError> read_whole_file(ReadableFile& file) {
  std::string bytes;
  // On the heap: callers run on worker threads with small stacks.
  std::vector<char> chunk(kReadChunkBytes);
  for (;;) {
    auto read = file.read(chunk);
    if (!read) {
      if (read.error().os_code == EINTR) continue;
      return std::unexpected(read.error());
    }
    if (*read == 0) return bytes;
    bytes.append(chunk.data(), *read);
  }
}

}  // namespace larkpin::platform
