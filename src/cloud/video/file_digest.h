#pragma once
// The SHA-256 of a clip file as the cloud client reports its failure.

#include <expected>
#include <string>

#include "cloud/cloud_error.h"
#include "platform/file_system.h"

namespace larkpin::cloud::video {

// 64 lower-case hexadecimal digits, read in 64 KiB pieces through one
// buffer, beneath the capture folder with no link followed in any name.
std::expected<std::string, CloudError> hash_file_sha256(platform::FileSystem& files, const platform::PathBeneath& file);

}  // namespace larkpin::cloud::video
