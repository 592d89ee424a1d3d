#pragma once
// The opening of a folder given by its path that must not be a link itself,
// such as a capture folder found in the capture root: a link there could
// only lead to some other folder, whose files are no part of what is asked.

#include <expected>
#include <filesystem>

#include "platform/file_system.h"

namespace larkpin::platform {

// Holds the folder at `path` as FileSystem::open_folder does, except that a
// link at its own name is not followed and fails with os_code ELOOP. The
// folders on the way to it are reached by their names as given. The answer's
// path is `path`.
std::expected<FolderRoot, IoError> open_folder_not_following(FileSystem& files, const std::filesystem::path& path);

}  // namespace larkpin::platform
