#pragma once
// The cloud client's own file access in one place: whole-file reads, the
// atomic replacement of its state files, and the folder questions of an
// upload. Reads and writes go through the platform's file layer.

#include <expected>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/io_error.h"
#include "platform/file_system.h"

namespace larkpin::cloud {

// The longest state file of the cloud client read (cloud-outbox.json,
// video-outbox.json): they hold ids and a few fields; the outbox of a
// capture whose journal is as long as a journal may be lists about 3 MB of
// ids.
inline constexpr std::uint64_t kMaxStateFileBytes = 16u << 20;

// Through the program's one whole-file reader, links followed; a file past
// max_bytes fails as platform::read_whole_file says.
std::expected<std::string, IoError> read_whole_file(platform::FileSystem& files, const std::filesystem::path& path,
                                                    std::uint64_t max_bytes);

// The program's one atomic writer, with the sibling's extension "tmp": the
// target keeps its old content on any failure and the sibling is removed. A
// link at the sibling's name is removed unfollowed; a folder or anything
// else there fails the write (platform::is_occupied_name).
std::expected<void, IoError> replace_file(platform::FileSystem& files, const std::filesystem::path& target,
                                          std::string_view bytes);
// The same beneath a capture folder, no link followed in any name.
std::expected<void, IoError> replace_file(platform::FileSystem& files, const platform::PathBeneath& target,
                                          std::string_view bytes);

// The temporary sibling replace_file writes through ("cloud-outbox.tmp").
platform::PathBeneath temporary_of(const platform::PathBeneath& target);

// Whether replace_file can write the target: the same temporary sibling is
// created afresh, closed and removed, and the target is not touched; it
// fails as replace_file would on what stands at the sibling's name.
std::expected<void, IoError> probe_replaceable(platform::FileSystem& files, const platform::PathBeneath& target);

enum class PathPresence : std::uint8_t { Missing, Present };
// Whether the path exists at all (its metadata can be read, links followed).
PathPresence presence_of(const std::filesystem::path& path);
bool is_existing_regular_file(const std::filesystem::path& path);

// The length from the file's metadata, links followed.
std::expected<std::uint64_t, IoError> file_size_of(const std::filesystem::path& path);

// Symbolic links, "." and ".." resolved; the path must exist.
std::expected<std::filesystem::path, IoError> canonical_path(const std::filesystem::path& path);

// None: the folder does not exist. Otherwise whether it holds any entry.
std::expected<std::optional<bool>, IoError> folder_has_entries(const std::filesystem::path& folder);

}  // namespace larkpin::cloud
