#pragma once
// The clip list of an interrupted video-mode capture, rebuilt from what the
// interruption left on the disk: clips.json, a complete clips.json.tmp whose
// rename never happened, and the clip files themselves.

#include <expected>
#include <filesystem>
#include <optional>
#include <vector>

#include "base/io_error.h"
#include "capture_records/clips.h"
#include "capture_records/step.h"
#include "platform/file_system.h"

namespace larkpin::smart_capture {

// None for a folder that shows no sign of video mode (no "clips" folder, no
// clip list). Otherwise every clip whose MP4 file is complete, in clip order:
// as a list gives it, or, for a file no list names, with the journal's steps
// from its opening step on for as long as the file runs, up to the next
// clip's start. A file without its movie box (the clip still being recorded)
// is left out. Every file is read beneath the folder without following a
// link in any name; a read that fails, other than for a name that holds no
// regular file, is the answer, so no clip is left out unseen.
// The files no list names are synced, and clips/ after them, before the list
// names them; the first of those syncs to fail is the answer.
std::expected<std::optional<capture_records::ClipIndex>, IoError> recover_clip_index(
    platform::FileSystem& files, const platform::FolderRoot& folder,
    const std::vector<capture_records::NativeStep>& steps);

}  // namespace larkpin::smart_capture
