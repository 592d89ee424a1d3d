#pragma once
// The one way the program reads a file whole: settings, clip lists,
// manifests, journals, the files the asset scheme serves. Every read has a
// bound its caller names, far above any real file of its kind, so a file that
// something else made huge costs neither the memory nor the time to read it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace larkpin::platform {

// A file longer than its reader's bound: "File too large (os error 27)",
// which every caller answers as it answers a file it cannot read.
IoError too_large_error();

// Every byte of a regular file of at most max_bytes, or the first failure of
// the open or a read. A folder, FIFO or device fails at the open
// (FileSystem::open_for_reading), so the call neither blocks nor reads
// without end; a longer file fails before its first read, and one that grows
// past the bound while it is read fails once the bound is passed.
std::expected<std::string, IoError> read_whole_file(FileSystem& files, const std::filesystem::path& path,
                                                    LinkPolicy links, std::uint64_t max_bytes);
// The same for a file the program wrote into one of its own folders, read
// beneath the folder without following a link in any name, as it was written
// (FileSystem::open_for_reading_beneath with LinkPolicy::Refuse).
std::expected<std::string, IoError> read_own_file_beneath(FileSystem& files, const PathBeneath& file,
                                                          std::uint64_t max_bytes);
// The same for a file just opened.
std::expected<std::string, IoError> read_whole_file(ReadableFile& file, std::uint64_t max_bytes);

// The same bounded read of a file just opened, handed over in pieces of at
// most 64 KiB in file order, for a reader that keeps less than the whole. The
// pieces before a failure have been handed over.
IoResult read_in_pieces(ReadableFile& file, std::uint64_t max_bytes,
                        const std::function<void(std::string_view piece)>& take_piece);

}  // namespace larkpin::platform
