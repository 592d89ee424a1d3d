/*
 * Tells a capture's own files from the user's by name and entry kind, without reading their
 * content. Two tables drive it: the record files with their temporary extensions, and the assets/
 * and clips/ folders, each with the test its file names must pass. A removal takes its candidates
 * from here and has the paths that records name vetted here, while capture_folder_contents sums up
 * a folder in two flags. A listing that fails counts as nothing found, not as an error.
 */
#include "capture_folder/capture_files.h"

#include <charconv>
#include <cstdint>
#include <string>

#include "capture_folder/capture_folder_writer.h"
#include "capture_folder/clip_files.h"
#include "capture_records/asset.h"

namespace larkpin::capture_folder {

namespace {

namespace fs = std::filesystem;

// remove_capture walks this table in order, so moving a row changes what an interrupted removal
// leaves behind. Each extension must be the one the record's writer uses, or a leftover temporary
// is not recognised.
constexpr CaptureRecordFile kRecordFiles[] = {
    {kJournalFileName, kJournalTemporaryExtension},
    {kRecoveredPartialFileName, kJsonTemporaryExtension},
    {kClipIndexFileName, kJsonTemporaryExtension},
    {kManifestFileName, kJsonTemporaryExtension},
    {kCloudOutboxFileName, kCloudOutboxTemporaryExtension},
};

bool is_record_file_name(std::string_view name) {
  for (const CaptureRecordFile& record : kRecordFiles) {
    if (name == record.name || name == temporary_sibling(record.name, record.temporary_extension).native()) return true;
  }
  return false;
}

bool is_own_clip_file_name(std::string_view name) { return parse_clip_file_name(name).has_value(); }

// A folder's entries when it is a real folder: one swapped for a link is
// never listed through.
std::vector<platform::DirectoryEntry> entries_of(platform::FileSystem& files, const fs::path& folder) {
  auto kind = files.entry_kind(folder);
  if (!kind || *kind != platform::EntryKind::Directory) return {};
  auto entries = files.list_directory(folder);
  if (!entries) return {};
  return std::move(*entries);
}

struct OwnFolder {
  const char* name;
  bool (*is_own_name)(std::string_view);
};
constexpr OwnFolder kOwnFolders[] = {{kAssetsFolderName, is_own_asset_file_name}, {kClipsFolderName, is_own_clip_file_name}};

}  // namespace

std::span<const CaptureRecordFile> capture_record_files() { return kRecordFiles; }

// Rebuilds the path name by name. "assets/./a.png" comes back as "assets/a.png", while
// "assets/a/.", "./assets/a.png" and "assets/../a.png" give nothing.
std::optional<fs::path> plain_assets_relative(std::string_view file_path) {
  const fs::path path(file_path);
  if (path.has_root_name() || path.has_root_directory() || path.empty()) return std::nullopt;
  fs::path plain;
  bool first = true;
  bool dot_since_last_name = false;
  for (const fs::path& part : path) {
    const std::string& name = part.native();
    if (name == "." && !first) {
      dot_since_last_name = true;
      continue;
    }
    // A leading "." gets this far because first is still true. The empty name is what a trailing
    // slash yields, as in "assets/".
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    if (first && name != kAssetsFolderName) return std::nullopt;
    first = false;
    dot_since_last_name = false;
    plain /= part;
  }
  if (first || dot_since_last_name) return std::nullopt;
  return plain;
}

bool is_own_asset_file_name(std::string_view name) {
  constexpr std::string_view prefix = "asset-native-";
  constexpr std::string_view image_extension = ".png";
  std::string_view image = name;
  if (image.ends_with(".png.tmp")) image.remove_suffix(std::string_view(".tmp").size());
  if (!image.starts_with(prefix) || !image.ends_with(image_extension)) return false;
  // The prefix ends in "-" and the extension starts with ".", so the two cannot overlap and the
  // length cannot wrap. For "asset-native-0007.png" it is 21 - 13 - 4 = 4, which leaves "0007".
  const std::string_view digits = image.substr(prefix.size(), image.size() - prefix.size() - image_extension.size());
  std::uint64_t images_before = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), images_before);
  // Empty digits or a number past 64 bits set error; a stray character, as in "0007a", leaves end
  // short of the last one.
  if (error != std::errc() || end != digits.data() + digits.size()) return false;
  // Only the one spelling the session writes, so no file of the user's with a
  // like name ("asset-native-1.png") is taken for one.
  return capture_records::asset_id(images_before) + std::string(image_extension) == image;
}

std::vector<fs::path> own_named_entries(platform::FileSystem& files, const platform::FolderRoot& folder) {
  std::vector<fs::path> entries;
  for (const OwnFolder& own : kOwnFolders) {
    // Reached beneath the folder without following a link, so a link in
    // place of assets/ or clips/ lists nothing.
    auto listed = files.list_directory_beneath(folder, own.name);
    if (!listed) continue;
    for (const platform::DirectoryEntry& entry : *listed) {
      // These paths have the same form as those from plain_assets_relative, so remove_capture can
      // match them against the ones the manifest names.
      if (own.is_own_name(entry.name)) entries.push_back(fs::path(own.name) / entry.name);
    }
  }
  return entries;
}

CaptureFolderContents capture_folder_contents(platform::FileSystem& files, const fs::path& folder) {
  CaptureFolderContents contents;
  auto take = [&contents](const platform::DirectoryEntry& entry, bool own_name) {
    if (entry.kind == platform::EntryKind::Missing) return;
    // Name and kind must both fit: a link called "manifest-v1.json" counts among the other
    // entries.
    if (own_name && entry.kind == platform::EntryKind::RegularFile) contents.capture_files = true;
    else contents.other_entries = true;
  };
  for (const platform::DirectoryEntry& entry : entries_of(files, folder)) {
    const OwnFolder* own_folder = nullptr;
    for (const OwnFolder& own : kOwnFolders) {
      // The kind is part of the match, so a link or plain file called "assets" is not descended
      // into and ends up among the other entries.
      if (entry.name == own.name && entry.kind == platform::EntryKind::Directory) own_folder = &own;
    }
    if (!own_folder) {
      take(entry, is_record_file_name(entry.name));
      continue;
    }
    const std::vector<platform::DirectoryEntry> inner_entries = entries_of(files, folder / entry.name);
    // Left empty, it is still the program's: a removal cut short before it
    // leaves it beside the user's files, and only a discard clears it.
    if (inner_entries.empty()) contents.capture_files = true;
    for (const platform::DirectoryEntry& inner : inner_entries) take(inner, own_folder->is_own_name(inner.name));
  }
  return contents;
}

}  // namespace larkpin::capture_folder
