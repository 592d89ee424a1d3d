#pragma once
// The one writer that replaces a whole file: a temporary sibling created
// exclusively, written, synced, renamed over the target, the folder synced
// (FileSystem::rename_replacing). A crash leaves the old target or the new
// one, never a mix. Capture folders and settings.json are written with it.

#include <expected>
#include <filesystem>
#include <memory>
#include <string_view>

#include "base/function_ref.h"
#include "json/writer.h"
#include "platform/file_system.h"

namespace larkpin::platform {

// The target with the text after the last dot of its file name replaced by
// the temporary extension ("manifest-v1.json" -> "manifest-v1.json.tmp").
std::filesystem::path temporary_sibling(const std::filesystem::path& target, std::string_view temporary_extension);

// "/data/settings.json.tmp: File exists (os error 17)", with os_code EEXIST.
IoError occupied_name_error(const std::filesystem::path& path);
// Whether a creation or write failed on such an entry: it lasts until
// someone moves it, so trying again alone cannot succeed.
bool is_occupied_name(const IoError& error);

// Creates a file that did not exist, never following or opening whatever
// stands under the name. A regular file already there is a sibling a crash
// left behind, and a link holds nothing of its own: either is removed (a
// link itself, never what it points to) and the file created afresh.
// Anything else (a FIFO, a folder) was not made by the program; it is left
// alone and the call fails with occupied_name_error, which names it, since
// every later try would meet it again until someone moves it.
std::expected<std::unique_ptr<WritableFile>, IoError> create_fresh_file(FileSystem& files,
                                                                       const std::filesystem::path& path);

// The same creation beneath a folder, every name reached from it without
// following a link (FileSystem::open_for_writing_beneath).
std::expected<std::unique_ptr<WritableFile>, IoError> create_fresh_file_beneath(FileSystem& files,
                                                                               const PathBeneath& file);

// Writes the whole content into the sink it is given (buffered, 8,192 bytes).
using ContentWriter = FunctionRef<IoResult(json::Sink&)>;

// On any failure the temporary sibling is removed and the target keeps its
// old content; the failure returned is the first one met.
IoResult write_file_atomically(FileSystem& files, const std::filesystem::path& target,
                               std::string_view temporary_extension, ContentWriter write_content);

// The same writer for a file of one of the program's own folders: the
// sibling's creation, its rename over the target and its removal are all made
// beneath the folder without following a link in any name
// (FileSystem::open_for_writing_beneath), so that a folder inside swapped for
// a link fails the write instead of leading it elsewhere.
IoResult write_file_atomically_beneath(FileSystem& files, const PathBeneath& target,
                                       std::string_view temporary_extension, ContentWriter write_content);

}  // namespace larkpin::platform
