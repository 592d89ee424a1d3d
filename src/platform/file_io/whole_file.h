#pragma once
// The one way the program reads a file whole: settings, clip lists,
// manifests, journals, the files the asset scheme serves.

#include <expected>
#include <filesystem>
#include <string>

#include "platform/file_system.h"

namespace larkpin::platform {

// Every byte of a regular file, or the first failure of the open or a read.
// A folder, FIFO or device fails at the open (FileSystem::open_for_reading),
// so the call neither blocks nor reads without end.
std::expected<std::string, IoError> read_whole_file(FileSystem& files, const std::filesystem::path& path,
                                                    LinkPolicy links);
// Every byte left to read of a file already open.
std::expected<std::string, IoError> read_whole_file(ReadableFile& file);

}  // namespace larkpin::platform
