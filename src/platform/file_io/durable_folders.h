#pragma once
// New folders whose names survive a power cut: a folder made and written
// into but whose entry in its parent was never synced can vanish with
// everything in it, however carefully its files were synced.

#include <filesystem>

#include "platform/file_system.h"

namespace larkpin::platform {

// The folder and every missing parent; then the folder holding each one it
// made is synced, outermost first. An existing folder is no failure and
// syncs nothing.
IoResult create_directories_durably(FileSystem& files, const std::filesystem::path& path);

// The one folder `relative` names beneath `folder`, made as
// FileSystem::create_directory_beneath makes it (no link followed in any
// name), then the folder holding it synced.
IoResult create_directory_durably_beneath(FileSystem& files, const FolderRoot& folder,
                                          const std::filesystem::path& relative);

}  // namespace larkpin::platform
