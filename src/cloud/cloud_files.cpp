#include "cloud/cloud_files.h"

#include <cerrno>
#include <optional>
#include <system_error>
#include <vector>

namespace larkpin::cloud {

namespace {

IoError io_error_of(const std::error_code& ec) { return IoError::from_errno(ec.value()); }

template <class Op>
std::expected<std::size_t, IoError> repeat_interrupted(Op op) {
  while (true) {
    auto r = op();
    if (r || r.error().os_code != EINTR) return r;
  }
}

}  // namespace

std::expected<std::string, IoError> read_whole_file(platform::FileSystem& files, const std::filesystem::path& path) {
  auto file = files.open_for_reading(path);
  if (!file) return std::unexpected(file.error());
  std::string out;
  std::vector<char> buffer(64 * 1024);
  while (true) {
    auto n = repeat_interrupted([&] { return (*file)->read(buffer); });
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    out.append(buffer.data(), *n);
  }
  return out;
}

std::expected<void, IoError> replace_file(platform::FileSystem& files, const std::filesystem::path& target,
                                          std::string_view bytes) {
  std::filesystem::path temporary = target;
  temporary.replace_extension("tmp");
  {
    auto file = files.open_for_writing(temporary, platform::WriteMode::Truncate);
    if (!file) return std::unexpected(file.error());
    while (!bytes.empty()) {
      auto n = repeat_interrupted([&] { return (*file)->write(std::span<const char>(bytes.data(), bytes.size())); });
      if (!n) return std::unexpected(n.error());
      if (*n == 0) return std::unexpected(IoError::write_zero());
      bytes.remove_prefix(*n);
    }
    if (auto synced = (*file)->sync_all(); !synced) return std::unexpected(synced.error());
  }
  return files.rename_replacing(temporary, target);
}

PathPresence presence_of(const std::filesystem::path& path) {
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  return ec || status.type() == std::filesystem::file_type::not_found ? PathPresence::Missing : PathPresence::Present;
}

bool is_existing_regular_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

std::expected<std::filesystem::path, IoError> canonical_path(const std::filesystem::path& path) {
  std::error_code ec;
  auto resolved = std::filesystem::canonical(path, ec);
  if (ec) return std::unexpected(io_error_of(ec));
  return resolved;
}

std::expected<std::optional<bool>, IoError> folder_has_entries(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec == std::errc::no_such_file_or_directory) return std::optional<bool>();
  if (ec) return std::unexpected(io_error_of(ec));
  return std::optional<bool>(it != std::filesystem::directory_iterator());
}

std::expected<void, IoError> remove_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  if (ec) return std::unexpected(io_error_of(ec));
  return {};
}

}  // namespace larkpin::cloud
