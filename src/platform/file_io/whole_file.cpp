#include "platform/file_io/whole_file.h"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace larkpin::platform {

namespace {
constexpr std::size_t kReadChunkBytes = 65536;
}  // namespace

IoError too_large_error() { return IoError::from_errno(EFBIG); }

IoResult read_in_pieces(ReadableFile& file, std::uint64_t max_bytes,
                        const std::function<void(std::string_view piece)>& take_piece) {
  // The length of the open file, not of whatever the name holds by now.
  auto size = file.size_bytes();
  if (!size) return std::unexpected(size.error());
  if (*size > max_bytes) return std::unexpected(too_large_error());
  // On the heap: callers run on worker threads with small stacks.
  std::vector<char> chunk(kReadChunkBytes);
  std::uint64_t read_bytes = 0;
  for (;;) {
    // One byte past the bound is asked for, so a file that grew past it since
    // its length was taken is told apart from one that ends at the bound.
    const std::uint64_t left = max_bytes - read_bytes + 1;
    auto read = file.read(std::span<char>(chunk.data(), static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), left))));
    if (!read) {
      if (read.error().os_code == EINTR) continue;
      return std::unexpected(read.error());
    }
    if (*read == 0) return {};
    read_bytes += *read;
    if (read_bytes > max_bytes) return std::unexpected(too_large_error());
    take_piece(std::string_view(chunk.data(), *read));
  }
}

std::expected<std::string, IoError> read_whole_file(FileSystem& files, const std::filesystem::path& path,
                                                    LinkPolicy links, std::uint64_t max_bytes) {
  auto file = files.open_for_reading(path, links);
  if (!file) return std::unexpected(file.error());
  return read_whole_file(**file, max_bytes);
}

std::expected<std::string, IoError> read_own_file_beneath(FileSystem& files, const PathBeneath& file,
                                                          std::uint64_t max_bytes) {
  auto opened = files.open_for_reading_beneath(file.folder, file.relative, LinkPolicy::Refuse);
  if (!opened) return std::unexpected(std::move(opened.error()));
  return read_whole_file(**opened, max_bytes);
}

std::expected<std::string, IoError> read_whole_file(ReadableFile& file, std::uint64_t max_bytes) {
  std::string bytes;
  // The length as the file was opened: one allocation for a file that stays as it is.
  if (auto size = file.size_bytes(); size && *size <= max_bytes) bytes.reserve(static_cast<std::size_t>(*size));
  auto read = read_in_pieces(file, max_bytes, [&bytes](std::string_view piece) { bytes.append(piece); });
  if (!read) return std::unexpected(read.error());
  return bytes;
}

}  // namespace larkpin::platform
