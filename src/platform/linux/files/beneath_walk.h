#pragma once
// Resolves a relative path beneath a folder one name at a time, each name
// opened from its parent's descriptor without following it, so a folder
// swapped for a link after a caller's check is seen as the link it now is.
//
// The kernel's own beneath-resolution (openat2 with RESOLVE_BENEATH) refuses
// every absolute link, and the program's data folder may hold absolute links
// that stay inside it; the walk follows those through the folder's path.
//
// What the program writes into its own folders follows no link at all: a
// link there could only have been planted. Those folders are reached by the
// kernel's resolution where it has it, by a walk of the same rules elsewhere.

#include <expected>
#include <filesystem>

#include "base/io_error.h"
#include "platform/file_system.h"

namespace larkpin::platform {

// A descriptor of the last name, opened with open_flags (O_NOFOLLOW is
// added), or the failure: EXDEV for a way out of the folder, ELOOP past the
// kernel's own limit of links, EISDIR when the path names a folder.
std::expected<int, IoError> open_beneath(const FolderRoot& folder, const std::filesystem::path& relative,
                                         int open_flags);

enum class BeneathResolution {
  KernelFirst,  // openat2, and the walk where it cannot be called (an older kernel, a sandbox)
  WalkOnly,     // what a kernel without openat2, or a sandbox refusing it, gets
};

// A descriptor of the folder `relative` names beneath `folder` (the folder
// itself when `relative` is empty), open for reading so that it can be
// synced, or the failure: ELOOP for a link in any name, EXDEV for a "..", or
// an absolute `relative`, leading out of the folder, ENOTDIR for a name that
// is no folder. The folder is reached as FolderRoot says.
std::expected<int, IoError> open_folder_beneath_without_links(
    const FolderRoot& folder, const std::filesystem::path& relative,
    BeneathResolution resolution = BeneathResolution::KernelFirst);

}  // namespace larkpin::platform
