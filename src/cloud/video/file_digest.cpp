/*
 * Hashes a clip file on disk and turns a failed read into the cloud client's error, so upload code
 * handles one error type.
 */
#include "cloud/video/file_digest.h"

#include "platform/file_io/sha256.h"

namespace larkpin::cloud::video {

std::expected<std::string, CloudError> hash_file_sha256(platform::FileSystem& files, const platform::PathBeneath& file) {
  auto digest = platform::sha256_file_hex(files, file);
  if (!digest) return std::unexpected(from_io_error(std::move(digest.error())));
  return std::move(*digest);
}

}  // namespace larkpin::cloud::video
