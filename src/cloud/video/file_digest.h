#pragma once
// The SHA-256 of a clip file as the cloud client reports its failure.

#include <expected>
#include <filesystem>
#include <string>

#include "cloud/cloud_error.h"
#include "platform/file_system.h"

namespace larkpin::cloud::video {

// 64 lower-case hexadecimal digits, read in 64 KiB pieces through one buffer.
std::expected<std::string, CloudError> hash_file_sha256(platform::FileSystem& files, const std::filesystem::path& path);

}  // namespace larkpin::cloud::video
