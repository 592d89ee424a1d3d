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

}  // namespace larkpin::platform
