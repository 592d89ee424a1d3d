#include "smart_capture/recovery/clip_recovery.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <memory>
#include <set>
#include <string>

#include "capture_folder/clip_files.h"
#include "capture_records/file_bounds.h"
#include "mp4/mp4_box_reader.h"
#include "platform/file_io/whole_file.h"

namespace larkpin::smart_capture {

namespace {

namespace fs = std::filesystem;
using capture_records::ClipIndex;
using capture_records::NativeStep;
using capture_records::RecordedClip;

// A list that cannot be read or parsed, a cut-off temporary one above all,
// lists nothing.
ClipIndex read_listed_clips(platform::FileSystem& files, const platform::PathBeneath& path) {
  auto text = platform::read_own_file_beneath(files, path, capture_records::kMaxClipIndexBytes);
  if (!text) return {};
  auto clips = capture_records::read_clip_index_text(*text);
  return clips ? std::move(*clips) : ClipIndex{};
}

bool exists(platform::FileSystem& files, const platform::PathBeneath& path) {
  auto kind = files.entry_kind_beneath(path.folder, path.relative);
  return kind && *kind != platform::EntryKind::Missing;
}

// A clip whose MP4 file is complete, held open by the check that found it so
// that a sync reaches the very file that was checked.
struct CompleteClip {
  std::unique_ptr<platform::ReadableFile> file;
  std::uint64_t duration_ms = 0;
};

// Complete when the program can play it: its movie box, written last, is
// there and the boxes fill the file.
std::optional<CompleteClip> open_complete_clip(platform::FileSystem& files, const platform::PathBeneath& path) {
  auto kind = files.entry_kind_beneath(path.folder, path.relative);
  if (!kind || *kind != platform::EntryKind::RegularFile) return std::nullopt;
  auto opened = files.open_for_reading_beneath(path.folder, path.relative, platform::LinkPolicy::Refuse);
  if (!opened) return std::nullopt;
  auto summary = mp4::inspect_mp4(**opened);
  if (!summary) return std::nullopt;
  return CompleteClip{std::move(*opened), summary->duration_ms};
}

// An unlisted clip opened at the first step of its kind not yet covered and
// covers the steps that came while its file ran.
RecordedClip clip_from_journal(const capture_folder::ClipFileName& name, std::uint64_t duration_ms, const std::vector<NativeStep>& steps,
                               std::size_t& next_step, std::uint64_t covered_until_ms) {
  while (next_step < steps.size() && steps[next_step].trigger.occurred_at_ms < covered_until_ms) ++next_step;
  std::size_t opener = next_step;
  while (opener < steps.size() && steps[opener].step_type != name.kind) ++opener;
  if (opener == steps.size()) opener = next_step;

  RecordedClip clip;
  clip.file_name = capture_folder::clip_file_name(name.index, name.kind);
  clip.index = name.index;
  clip.kind = name.kind;
  clip.start_ms = opener < steps.size() ? steps[opener].trigger.occurred_at_ms : covered_until_ms;
  clip.end_ms = clip.start_ms > std::numeric_limits<std::uint64_t>::max() - duration_ms
                    ? std::numeric_limits<std::uint64_t>::max()
                    : clip.start_ms + duration_ms;
  std::uint32_t covered = 0;
  std::size_t k = opener;
  for (; k < steps.size() && steps[k].trigger.occurred_at_ms < clip.end_ms; ++k) ++covered;
  clip.step_count = std::max<std::uint32_t>(covered, 1);
  next_step = k;
  return clip;
}

}  // namespace

std::expected<std::optional<ClipIndex>, IoError> recover_clip_index(platform::FileSystem& files,
                                                                     const platform::FolderRoot& folder,
                                                                     const std::vector<NativeStep>& steps) {
  const platform::PathBeneath index_path = folder / capture_folder::kClipIndexFileName;
  const platform::PathBeneath pending_path = folder / (std::string(capture_folder::kClipIndexFileName) + ".tmp");
  const platform::PathBeneath clips_folder = folder / capture_folder::kClipsFolderName;
  if (!exists(files, index_path) && !exists(files, pending_path) && !exists(files, clips_folder)) return std::nullopt;

  // The list only ever grows, so a complete temporary list is the newer one;
  // the committed list still counts for what the temporary one lacks.
  ClipIndex listed = read_listed_clips(files, index_path);
  std::set<std::string> names;
  for (const RecordedClip& clip : listed) names.insert(clip.file_name);
  for (RecordedClip& clip : read_listed_clips(files, pending_path)) {
    if (names.insert(clip.file_name).second) listed.push_back(std::move(clip));
  }

  ClipIndex kept;
  std::uint64_t covered_until_ms = 0;
  for (RecordedClip& clip : listed) {
    if (!capture_folder::parse_clip_file_name(clip.file_name)) continue;
    if (!open_complete_clip(files, clips_folder / clip.file_name)) continue;
    covered_until_ms = std::max(covered_until_ms, clip.end_ms);
    kept.push_back(std::move(clip));
  }

  std::vector<capture_folder::ClipFileName> unlisted;
  // Listed beneath the folder without following a link: the clips of a
  // clips/ that is one are no part of this capture.
  if (auto entries = files.list_directory_beneath(folder, clips_folder.relative)) {
    for (const platform::DirectoryEntry& entry : *entries) {
      if (entry.kind != platform::EntryKind::RegularFile || names.contains(entry.name)) continue;
      if (auto name = capture_folder::parse_clip_file_name(entry.name)) unlisted.push_back(*name);
    }
  }
  std::sort(unlisted.begin(), unlisted.end(),
            [](const capture_folder::ClipFileName& a, const capture_folder::ClipFileName& b) { return a.index < b.index; });
  std::size_t next_step = 0;
  ClipIndex found;
  for (const capture_folder::ClipFileName& name : unlisted) {
    auto complete = open_complete_clip(files, clips_folder / capture_folder::clip_file_name(name.index, name.kind));
    if (!complete) continue;
    // The recorder syncs a clip before any list names it; one no list named
    // may have lost that sync to the interruption. A failed sync is the
    // keep's failure, not the clip's: the clip was recoverable before it,
    // and a keep that went on without it would close the capture with the
    // clip never listed.
    if (auto synced = complete->file->sync_data(); !synced) return std::unexpected(std::move(synced.error()));
    RecordedClip clip = clip_from_journal(name, complete->duration_ms, steps, next_step, covered_until_ms);
    covered_until_ms = clip.end_ms;
    found.push_back(std::move(clip));
  }
  // Their entries too, once for all of them: without it a power cut may
  // take the names of files whose bytes are safe.
  if (!found.empty()) {
    if (auto synced = files.sync_directory_beneath(folder, clips_folder.relative); !synced) {
      return std::unexpected(std::move(synced.error()));
    }
    std::move(found.begin(), found.end(), std::back_inserter(kept));
  }

  std::stable_sort(kept.begin(), kept.end(),
                   [](const RecordedClip& a, const RecordedClip& b) { return a.index < b.index; });
  return kept;
}

}  // namespace larkpin::smart_capture
