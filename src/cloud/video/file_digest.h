#pragma once
// The SHA-256 of a clip file, read in 64 KiB pieces through one buffer so
// that no clip is ever held in memory whole, and of a chunk in memory.

#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "cloud/cloud_error.h"
#include "platform/file_system.h"

namespace larkpin::cloud::video {

inline constexpr std::size_t kDigestReadBytes = 65'536;

// 64 lower-case hexadecimal digits.
std::expected<std::string, CloudError> hash_file_sha256(platform::FileSystem& files, const std::filesystem::path& path);
std::string sha256_hex_of(std::span<const char> bytes);

}  // namespace larkpin::cloud::video
