#pragma once
// The names of a capture folder's own records, for every layer that writes,
// reads or removes them.

#include <string_view>

namespace larkpin::capture_folder {

inline constexpr const char* kManifestFileName = "manifest-v1.json";
inline constexpr const char* kJournalFileName = "journal.jsonl";
inline constexpr const char* kRecoveredPartialFileName = "recovered-partial.json";
inline constexpr const char* kAssetsFolderName = "assets";
// The cloud client keeps its upload progress in the capture folder, and
// writes it with its own atomic writer (cloud-outbox.tmp beside it).
inline constexpr const char* kCloudOutboxFileName = "cloud-outbox.json";
inline constexpr std::string_view kCloudOutboxTemporaryExtension = "tmp";

}  // namespace larkpin::capture_folder
