#pragma once
// The program's content digests: SHA-256 in lower-case hexadecimal, of bytes
// in memory (upload chunks, PNGs) or of a file read in 64 KiB pieces through
// one buffer, so that no asset or clip is ever held in memory whole.

#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "base/io_error.h"
#include "platform/file_system.h"

namespace larkpin::platform {

inline constexpr std::size_t kDigestReadBytes = 65'536;

// 64 lower-case hexadecimal digits.
std::string sha256_hex(std::span<const char> bytes);

// Links followed; a folder, FIFO or device fails at the open. A failure of
// the digest library itself (it cannot allocate) reads "SHA-256 digest failed".
std::expected<std::string, IoError> sha256_file_hex(FileSystem& files, const std::filesystem::path& path);
// The same for a file of the program's own folder, read beneath it without
// following a link in any name (FileSystem::open_for_reading_beneath).
std::expected<std::string, IoError> sha256_file_hex(FileSystem& files, const PathBeneath& file);
// The same for a file the caller opened, read from its start, so that what
// was checked of it and its digest come from the one file.
std::expected<std::string, IoError> sha256_file_hex(ReadableFile& file);

}  // namespace larkpin::platform
