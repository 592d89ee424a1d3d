#pragma once
// The removal of a still capture from the disk once it is in the cloud: what
// the capture consists of goes, anything else in its folder stays with the
// folder. A capture is often opened from a folder the user keeps other files
// in, so the folder is removed only when the capture was all it held.

#include <cstdint>
#include <expected>
#include <filesystem>

#include "base/io_error.h"
#include "platform/file_system.h"

namespace larkpin::cloud {

enum class CaptureRemoval : std::uint8_t {
  Gone,  // no file of the capture is left
  Kept,  // a name of the capture holds what is not removed: a link, another kind of entry
};

// The capture's files are its manifest, journal, recovered-partial.json,
// clips.json and outbox, the asset files its manifest and journal name, and
// the temporary siblings the program writes beside each; then assets/,
// clips/ and the folder itself go when nothing else is left in them. No link
// is followed: a link in place of the folder, of assets/ or of a file is left
// as it is, with what it leads to, and the capture counts as kept. A folder
// given by a relative path, or one whose last name is no plain name, is not
// touched at all. A held folder is the one acted on: its files are removed
// beneath it, and the folder itself only while its path still names it.
// Stops at the first removal the system refuses.
std::expected<CaptureRemoval, IoError> remove_still_capture(platform::FileSystem& files,
                                                            const platform::FolderRoot& folder);

}  // namespace larkpin::cloud
