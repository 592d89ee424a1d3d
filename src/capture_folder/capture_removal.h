#pragma once
// The removal of a capture from the disk, once it is in the cloud or when
// the user discards it: the capture's own files go (capture_files.h), any
// other file in its folder stays with the folder. A capture is often opened
// from a folder the user keeps other files in, so the folder is removed only
// when the capture was all it held.

#include <cstdint>
#include <expected>
#include <filesystem>

#include "base/io_error.h"
#include "platform/file_system.h"

namespace larkpin::capture_folder {

enum class CaptureRemoval : std::uint8_t {
  Gone,  // no file of the capture is left
  Kept,  // a name of the capture holds what is not removed (a link, another kind of entry), or a record names a file elsewhere
};

// Removes the capture's own files, then clips/, assets/ and the folder itself
// when nothing else is left in them. No link is followed: a link in place of
// the folder given by its path, of assets/ or of a file is left as it is,
// with what it leads to, and the capture counts as kept; so does a record
// naming an asset outside assets/, whose file stays. A folder given by a
// relative path, or one whose last name is no plain name, is not touched at
// all. The folder is held from its one opening (or already held by the
// caller, such as an upload or a discard that checked it), and that folder
// is the one acted on: its files are removed beneath it, and the folder
// itself only while its path still names it. Stops at the first removal the
// system refuses.
std::expected<CaptureRemoval, IoError> remove_capture(platform::FileSystem& files,
                                                       const platform::FolderRoot& folder);

}  // namespace larkpin::capture_folder
