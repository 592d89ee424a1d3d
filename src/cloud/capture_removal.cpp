#include "cloud/capture_removal.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture_folder/capture_folder_writer.h"
#include "capture_folder/clip_files.h"
#include "capture_records/file_bounds.h"
#include "capture_records/journal.h"
#include "cloud/cloud_files.h"
#include "cloud/outbox.h"
#include "commands/managers.h"
#include "platform/file_io/atomic_write.h"
#include "platform/file_io/whole_file.h"

namespace larkpin::cloud {

namespace {

namespace fs = std::filesystem;

constexpr const char* kManifestFileName = "manifest-v1.json";
constexpr const char* kJournalFileName = "journal.jsonl";
constexpr const char* kRecoveredPartialFileName = "recovered-partial.json";
constexpr const char* kAssetsFolderName = "assets";
// The cloud client's own atomic writer (cloud_files.cpp).
constexpr std::string_view kOutboxTemporaryExtension = "tmp";

// A record's file path as names beneath the capture folder. Only plain names
// are taken: a path with "..", "." or a root could name something else than
// the file the capture wrote once a link stands on the way.
std::optional<fs::path> plain_relative(std::string_view file_path) {
  fs::path path(file_path);
  if (path.empty() || path.has_root_path()) return std::nullopt;
  for (const fs::path& part : path) {
    if (part.empty() || part == "." || part == "..") return std::nullopt;
  }
  return path;
}

// The file paths the capture's manifest and journal name as its assets.
std::vector<std::string> named_asset_paths(platform::FileSystem& files, const platform::FolderRoot& folder) {
  std::vector<std::string> paths;
  if (auto manifest = commands::load_capture_manifest(files, folder); manifest && manifest->is_object()) {
    if (const json::Value* assets = manifest->find("assets"); assets && assets->is_array()) {
      for (const json::Value& asset : assets->as_array()) {
        const json::Value* file_path = asset.is_object() ? asset.find("filePath") : nullptr;
        if (file_path && file_path->is_string()) paths.push_back(file_path->as_string());
      }
    }
  }
  // The journal may name an asset the manifest lost, such as one a recovery
  // left out; a line that does not read (a torn last line) names none.
  if (auto journal = read_capture_file(files, {folder, kJournalFileName}, capture_records::kMaxJournalBytes)) {
    std::string_view rest = *journal;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      const std::string_view line = rest.substr(0, end);
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
      auto record = capture_records::JournalRecord::from_line(line);
      if (!record) continue;
      if (const auto* committed = std::get_if<capture_records::AssetCommitted>(&record->value))
        paths.push_back(committed->asset.file_path);
    }
  }
  return paths;
}

// Whether the folder's own name can be removed from its parent: an absolute
// path whose last name is a plain one.
bool has_removable_name(const fs::path& folder) {
  if (!folder.is_absolute()) return false;
  fs::path path = folder;
  while (!path.has_filename() || path.filename() == ".") {
    if (path == path.root_path()) return false;
    path = path.parent_path();
  }
  return path.filename() != "..";
}

class Removal {
 public:
  Removal(platform::FileSystem& files, platform::FolderRoot folder) : files_(files), folder_(std::move(folder)) {}

  // A file of the capture, which must be gone for the capture to be.
  std::expected<void, IoError> file(const fs::path& relative) {
    auto outcome = files_.remove_beneath(folder_, relative, platform::EntryKind::RegularFile);
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    if (*outcome == platform::RemovalOutcome::LeftAlone) kept_ = true;
    return {};
  }

  // The file and the temporary sibling its writer makes beside it.
  std::expected<void, IoError> file_and_sibling(const fs::path& relative, std::string_view temporary_extension) {
    if (auto r = file(relative); !r) return r;
    return file(platform::temporary_sibling(relative, temporary_extension));
  }

  // A folder of the capture stays while it holds anything else, or is a link.
  std::expected<void, IoError> folder_if_empty(const fs::path& relative) {
    auto outcome = files_.remove_beneath(folder_, relative, platform::EntryKind::Directory);
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    return {};
  }

  void keep() { kept_ = true; }
  CaptureRemoval result() const { return kept_ ? CaptureRemoval::Kept : CaptureRemoval::Gone; }

 private:
  platform::FileSystem& files_;
  platform::FolderRoot folder_;
  bool kept_ = false;
};

}  // namespace

std::expected<CaptureRemoval, IoError> remove_still_capture(platform::FileSystem& files,
                                                            const platform::FolderRoot& folder) {
  if (!has_removable_name(folder.path)) return CaptureRemoval::Kept;
  // A link given as the folder, or standing at its name now, stays with what
  // it leads to, even when the folder it led to is the one held.
  auto own_kind = files.entry_kind(folder.path);
  if (!own_kind) return std::unexpected(std::move(own_kind.error()));
  if (*own_kind == platform::EntryKind::SymbolicLink) return CaptureRemoval::Kept;
  Removal removal(files, folder);

  std::set<fs::path> assets;
  for (const std::string& file_path : named_asset_paths(files, folder)) {
    if (auto relative = plain_relative(file_path)) assets.insert(std::move(*relative));
    else removal.keep();
  }
  for (const fs::path& asset : assets) {
    if (auto r = removal.file_and_sibling(asset, capture_folder::kPngTemporaryExtension); !r)
      return std::unexpected(std::move(r.error()));
  }
  const std::pair<const char*, std::string_view> records[] = {
      {kJournalFileName, capture_folder::kJournalTemporaryExtension},
      {kRecoveredPartialFileName, capture_folder::kJsonTemporaryExtension},
      {capture_folder::kClipIndexFileName, capture_folder::kJsonTemporaryExtension},
      {kManifestFileName, capture_folder::kJsonTemporaryExtension},
      {kOutboxFileName, kOutboxTemporaryExtension},
  };
  for (const auto& [name, temporary_extension] : records) {
    if (auto r = removal.file_and_sibling(name, temporary_extension); !r) return std::unexpected(std::move(r.error()));
  }
  for (const char* name : {capture_folder::kClipsFolderName, kAssetsFolderName, ""}) {
    if (auto r = removal.folder_if_empty(name); !r) return std::unexpected(std::move(r.error()));
  }
  return removal.result();
}

}  // namespace larkpin::cloud
