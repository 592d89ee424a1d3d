#pragma once
// What a capture folder's own files are, for every layer that writes, reads
// or removes them. A capture is often kept in a folder the user keeps other
// files in, so only these are ever taken for the capture's:
// - its records (manifest, journal, recovered-partial.json, clips.json, the
//   cloud outbox) and the temporary sibling each one's writer makes;
// - the assets its manifest or journal names, where the path is plain names
//   beneath assets/ (plain_assets_relative);
// - whatever stands in assets/ and clips/ under the names the program gives
//   its screenshots, their temporaries and its clips, with or without a
//   record: a kill, or a journal append that failed, leaves them unnamed.

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace larkpin::capture_folder {

inline constexpr const char* kManifestFileName = "manifest-v1.json";
inline constexpr const char* kJournalFileName = "journal.jsonl";
inline constexpr const char* kRecoveredPartialFileName = "recovered-partial.json";
inline constexpr const char* kAssetsFolderName = "assets";
// The cloud client keeps its upload progress in the capture folder, and
// writes it with its own atomic writer (cloud-outbox.tmp beside it).
inline constexpr const char* kCloudOutboxFileName = "cloud-outbox.json";
inline constexpr std::string_view kCloudOutboxTemporaryExtension = "tmp";

struct CaptureRecordFile {
  const char* name;
  std::string_view temporary_extension;
};
// The journal first, then recovered-partial.json, clips.json, the manifest
// and the outbox: the order a removal takes them in (capture_removal.h).
std::span<const CaptureRecordFile> capture_record_files();

// A record's file path as names beneath the capture folder, where it is a
// relative path of plain names whose first is "assets": nothing that could
// leave the folder or name a file the user keeps beside the capture. A "."
// between two names names nothing and is left out; at the start or the end
// it stands for a folder, and is refused.
std::optional<std::filesystem::path> plain_assets_relative(std::string_view file_path);

// "asset-native-0007.png" exactly as the session spells it, or its temporary
// "asset-native-0007.png.tmp".
bool is_own_asset_file_name(std::string_view name);

// The names in assets/ and clips/ that the program gives its files, whatever
// stands under them now, as paths beneath the folder. A link in place of
// assets/ or clips/ is not listed through.
std::vector<std::filesystem::path> own_named_entries(platform::FileSystem& files, const platform::FolderRoot& folder);

struct CaptureFolderContents {
  // A regular file under a record's name or one of the program's own, or an
  // assets/ or clips/ folder left empty.
  bool capture_files = false;
  bool other_entries = false;  // anything else but assets/ and clips/ themselves
};
// What the folder holds, told from the names alone (the assets a record
// names are known only while the record is there); a folder that cannot be
// listed holds nothing known.
CaptureFolderContents capture_folder_contents(platform::FileSystem& files, const std::filesystem::path& folder);

}  // namespace larkpin::capture_folder
