/*
 * Gives a file's SHA-256 as hex text, the file being named by a path or by its place beneath a
 * folder. Both overloads leave the hashing to the platform layer and turn its I/O error into the
 * capture command error.
 */
#include "capture_folder/capture_folder_writer.h"
#include "platform/file_io/sha256.h"

namespace larkpin::capture_folder {

std::expected<std::string, CaptureCommandError> sha256_file_hex(platform::FileSystem& files,
                                                                const std::filesystem::path& path) {
  auto digest = platform::sha256_file_hex(files, path);
  if (!digest) return std::unexpected(capture_error_from_io(std::move(digest.error())));
  return std::move(*digest);
}

std::expected<std::string, CaptureCommandError> sha256_file_hex(platform::FileSystem& files,
                                                                const platform::PathBeneath& file) {
  auto digest = platform::sha256_file_hex(files, file);
  if (!digest) return std::unexpected(capture_error_from_io(std::move(digest.error())));
  return std::move(*digest);
}

}  // namespace larkpin::capture_folder
