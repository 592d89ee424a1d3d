#pragma once
// Resolves a relative path beneath a folder one name at a time, each name
// opened from its parent's descriptor without following it, so a folder
// swapped for a link after a caller's check is seen as the link it now is.
//
// The kernel's own beneath-resolution (openat2 with RESOLVE_BENEATH) refuses
// every absolute link, and the program's data folder may hold absolute links
// that stay inside it; the walk follows those through the folder's path.

#include <expected>
#include <filesystem>

#include "base/io_error.h"

namespace larkpin::platform {

// A descriptor of the last name, opened with open_flags (O_NOFOLLOW is
// added), or the failure: EXDEV for a way out of the folder, ELOOP past the
// kernel's own limit of links, EISDIR when the path names a folder.
std::expected<int, IoError> open_beneath(const std::filesystem::path& folder, const std::filesystem::path& relative,
                                         int open_flags);

}  // namespace larkpin::platform
