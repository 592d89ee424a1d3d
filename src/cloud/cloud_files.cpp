/*
 * Gives the cloud client its file operations: reads and writes are handed to the platform layer,
 * while questions about a path go to std::filesystem without throwing. replace_file and
 * probe_replaceable depend on the same temporary extension, so a probe meets the very name a later
 * write uses. Where a caller needs the cause, a failure comes back as an IoError; presence_of and
 * is_existing_regular_file fold it into their plain answer.
 */
#include "cloud/cloud_files.h"

#include "platform/file_io/atomic_write.h"
#include "platform/file_io/whole_file.h"

#include <cerrno>
#include <optional>
#include <system_error>
#include <vector>

namespace larkpin::cloud {

namespace {

// Keeps the number and drops the category, so ec has to come from a call whose error values are
// errno values.
IoError io_error_of(const std::error_code& ec) { return IoError::from_errno(ec.value()); }

// Shared by both replace_file forms and temporary_of; changing it in one place alone would make
// the probe test a different name.
constexpr std::string_view kTemporaryExtension = "tmp";

}  // namespace

std::expected<std::string, IoError> read_whole_file(platform::FileSystem& files, const std::filesystem::path& path,
                                                    std::uint64_t max_bytes) {
  return platform::read_whole_file(files, path, platform::LinkPolicy::Follow, max_bytes);
}

std::expected<void, IoError> replace_file(platform::FileSystem& files, const std::filesystem::path& target,
                                          std::string_view bytes) {
  return platform::write_file_atomically(files, target, kTemporaryExtension,
                                         [bytes](json::Sink& sink) -> platform::IoResult { return sink.write_all(bytes); });
}

std::expected<void, IoError> replace_file(platform::FileSystem& files, const platform::PathBeneath& target,
                                          std::string_view bytes) {
  return platform::write_file_atomically_beneath(
      files, target, kTemporaryExtension, [bytes](json::Sink& sink) -> platform::IoResult { return sink.write_all(bytes); });
}

platform::PathBeneath temporary_of(const platform::PathBeneath& target) {
  return {target.folder, platform::temporary_sibling(target.relative, kTemporaryExtension)};
}

std::expected<void, IoError> probe_replaceable(platform::FileSystem& files, const platform::PathBeneath& target) {
  const platform::PathBeneath sibling = temporary_of(target);
  auto file = platform::create_fresh_file_beneath(files, sibling);
  if (!file) return std::unexpected(file.error());
  // Closed before the removal, because some systems refuse to remove a file that is still open.
  file->reset();
  return files.remove_file_beneath(sibling.folder, sibling.relative);
}

PathPresence presence_of(const std::filesystem::path& path) {
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  // Any failure to read the metadata counts as Missing, a denied permission included, not just an
  // absent name.
  return ec || status.type() == std::filesystem::file_type::not_found ? PathPresence::Missing : PathPresence::Present;
}

bool is_existing_regular_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

std::expected<std::uint64_t, IoError> file_size_of(const std::filesystem::path& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  // Checked before size is used: on failure file_size returns the largest uintmax_t value.
  if (ec) return std::unexpected(io_error_of(ec));
  return static_cast<std::uint64_t>(size);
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
  // Tested before the general error, since an absent folder is an answer here and not a failure. A
  // path that names a file still fails below.
  if (ec == std::errc::no_such_file_or_directory) return std::optional<bool>();
  if (ec) return std::unexpected(io_error_of(ec));
  // The iterator skips "." and "..", so an empty folder is at its end at once.
  return std::optional<bool>(it != std::filesystem::directory_iterator());
}

}  // namespace larkpin::cloud
