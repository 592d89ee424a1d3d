#include "capture_folder/capture_removal.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture_folder/capture_files.h"
#include "capture_folder/clip_files.h"
#include "capture_records/file_bounds.h"
#include "capture_records/journal.h"
#include "capture_records/manifest_outline.h"
#include "platform/file_io/atomic_write.h"
#include "platform/file_io/whole_file.h"

namespace larkpin::capture_folder {

namespace {

namespace fs = std::filesystem;

// The file paths a record names as the capture's assets.
struct NamedAssetPaths {
  std::vector<std::string> by_manifest;
  std::vector<std::string> by_journal;
};

// The file paths of the manifest's assets, all its answer needs of it.
struct FilePathsOf final : capture_records::ManifestOutline {
  void asset(const capture_records::OutlineAsset& asset) override {
    if (asset.file_path) file_paths.push_back(*asset.file_path);
  }
  std::vector<std::string> file_paths;
};

NamedAssetPaths named_asset_paths(platform::FileSystem& files, const platform::FolderRoot& folder) {
  NamedAssetPaths paths;
  // A manifest that does not read names none.
  if (auto manifest_text = platform::read_own_file_beneath(files, {folder, kManifestFileName}, capture_records::kMaxManifestBytes)) {
    FilePathsOf manifest;
    if (capture_records::read_manifest_outline(*manifest_text, manifest)) paths.by_manifest = std::move(manifest.file_paths);
  }
  // The journal may name an asset the manifest lost, such as one a recovery
  // left out; a line that does not read (a torn last line) names none.
  if (auto journal = platform::read_own_file_beneath(files, {folder, kJournalFileName}, capture_records::kMaxJournalBytes)) {
    std::string_view rest = *journal;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      const std::string_view line = rest.substr(0, end);
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
      auto record = capture_records::JournalRecord::from_line(line);
      if (!record) continue;
      if (const auto* committed = std::get_if<capture_records::AssetCommitted>(&record->value))
        paths.by_journal.push_back(committed->asset.file_path);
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

std::expected<CaptureRemoval, IoError> remove_capture(platform::FileSystem& files,
                                                       const platform::FolderRoot& given) {
  if (!has_removable_name(given.path)) return CaptureRemoval::Kept;
  // A link given as the folder, or standing at its name now, stays with what
  // it leads to, even when the folder it led to is the one held.
  auto own_kind = files.entry_kind(given.path);
  if (!own_kind) return std::unexpected(std::move(own_kind.error()));
  if (*own_kind == platform::EntryKind::SymbolicLink) return CaptureRemoval::Kept;
  // A folder not held yet is held from here on, so that every removal below
  // acts on the folder just looked at, whatever its name leads to meanwhile.
  platform::FolderRoot folder = given;
  if (!folder.held) {
    if (*own_kind == platform::EntryKind::Missing) return CaptureRemoval::Gone;
    auto held = files.open_folder(given.path);
    if (!held) return std::unexpected(std::move(held.error()));
    folder = std::move(*held);
  }
  Removal removal(files, folder);

  // The records go before the screenshots the manifest names, the journal
  // first, so that a kill at any point leaves one of two folders, never a
  // manifest naming screenshots that are gone (which no repeated upload could
  // read, and which the listing would pass over behind a completed journal):
  // - the manifest with every screenshot it names, which a repeated upload
  //   finishes, its outbox telling what is already sent;
  // - a folder without its journal, which the listing offers to discard, and
  //   whose screenshots the discard knows by the program's own names.
  // What the manifest does not name goes first, while the journal still
  // names it. The outbox goes after the manifest: a manifest without it
  // would be sent again as a new project.
  NamedAssetPaths named = named_asset_paths(files, folder);
  std::set<fs::path> named_by_manifest;
  std::set<fs::path> others;
  auto take = [&removal](const std::vector<std::string>& file_paths, std::set<fs::path>& into) {
    for (const std::string& file_path : file_paths) {
      // A record naming a file elsewhere names none of the capture's, yet the
      // original it claims stays.
      if (auto relative = plain_assets_relative(file_path)) into.insert(std::move(*relative));
      else removal.keep();
    }
  };
  take(named.by_manifest, named_by_manifest);
  take(named.by_journal, others);
  for (fs::path& entry : own_named_entries(files, folder)) others.insert(std::move(entry));
  for (const fs::path& file : others) {
    if (named_by_manifest.contains(file)) continue;
    if (auto r = removal.file(file); !r) return std::unexpected(std::move(r.error()));
  }
  for (const CaptureRecordFile& record : capture_record_files()) {
    if (auto r = removal.file_and_sibling(record.name, record.temporary_extension); !r)
      return std::unexpected(std::move(r.error()));
  }
  for (const fs::path& asset : named_by_manifest) {
    if (auto r = removal.file(asset); !r) return std::unexpected(std::move(r.error()));
  }
  for (const char* name : {kClipsFolderName, kAssetsFolderName, ""}) {
    if (auto r = removal.folder_if_empty(name); !r) return std::unexpected(std::move(r.error()));
  }
  return removal.result();
}

}  // namespace larkpin::capture_folder
