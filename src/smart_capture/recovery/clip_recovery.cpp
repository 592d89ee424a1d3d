#include "smart_capture/recovery/clip_recovery.h"

#include <algorithm>
#include <cerrno>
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

// The answers that mean no clip stands there: nothing by that name, a name
// whose folder is none, or one reached only through a link, which is no part
// of this capture.
bool names_no_clip(const IoError& error) {
  return error.os_code == ENOENT || error.os_code == ENOTDIR || error.os_code == ELOOP;
}

// What stands at the name, Missing where no clip can.
std::expected<platform::EntryKind, IoError> clip_entry_kind(platform::FileSystem& files,
                                                            const platform::PathBeneath& path) {
  auto kind = files.entry_kind_beneath(path.folder, path.relative);
  if (!kind && names_no_clip(kind.error())) return platform::EntryKind::Missing;
  return kind;
}

std::expected<bool, IoError> exists(platform::FileSystem& files, const platform::PathBeneath& path) {
  auto kind = clip_entry_kind(files, path);
  if (!kind) return std::unexpected(std::move(kind.error()));
  return *kind != platform::EntryKind::Missing;
}

// A clip whose MP4 file is complete, held open by the check that found it so
// that a sync reaches the very file that was checked.
struct CompleteClip {
  std::unique_ptr<platform::ReadableFile> file;
  std::uint64_t duration_ms = 0;
};

// The clip as the MP4 check reads it, keeping the first failure of a read:
// the check answers only that the file is not a complete MP4, and a file
// the disk could not give is not one known to be incomplete.
class FailureNotingFile final : public platform::ReadableFile {
 public:
  explicit FailureNotingFile(platform::ReadableFile& file) : file_(file) {}
  std::expected<std::size_t, IoError> read(std::span<char> buffer) override {
    auto n = file_.read(buffer);
    if (!n && n.error().os_code != EINTR) note(n.error());
    return n;
  }
  std::expected<std::uint64_t, IoError> size_bytes() override {
    auto size = file_.size_bytes();
    if (!size) note(size.error());
    return size;
  }
  platform::IoResult seek_to(std::uint64_t offset_bytes) override {
    auto sought = file_.seek_to(offset_bytes);
    if (!sought) note(sought.error());
    return sought;
  }
  platform::IoResult sync_data() override { return file_.sync_data(); }
  std::optional<IoError> failure;

 private:
  void note(const IoError& error) {
    if (!failure) failure = error;
  }
  platform::ReadableFile& file_;
};

// Complete when the program can play it: its movie box, written last, is
// there and the boxes fill the file. None for a name that holds no regular
// file or no complete MP4; a failure to read it is the answer.
std::expected<std::optional<CompleteClip>, IoError> open_complete_clip(platform::FileSystem& files,
                                                                       const platform::PathBeneath& path) {
  auto kind = clip_entry_kind(files, path);
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind != platform::EntryKind::RegularFile) return std::nullopt;
  auto opened = files.open_for_reading_beneath(path.folder, path.relative, platform::LinkPolicy::Refuse);
  if (!opened) {
    if (names_no_clip(opened.error())) return std::nullopt;
    return std::unexpected(std::move(opened.error()));
  }
  FailureNotingFile reading(**opened);
  auto summary = mp4::inspect_mp4(reading);
  if (!summary) {
    if (reading.failure) return std::unexpected(std::move(*reading.failure));
    return std::nullopt;
  }
  return CompleteClip{std::move(*opened), summary->duration_ms};
}

// How far a clip's file may run past its close: its last picture lasts one
// frame (1/30 s), and the duration is given in whole milliseconds.
constexpr std::uint64_t kFileOverrunMs = 34;

// What follows a clip no list names: the kind of the next clip file, whose
// first step is the one that closed this clip when the two touch, and the
// start of the next clip a list names.
struct NextClip {
  std::optional<capture_records::NativeStepType> kind;
  std::optional<std::uint64_t> listed_start_ms;
};

// An unlisted clip opened at the first step of its kind not yet covered and
// covers the steps that came while its file ran, never one of the next
// clip's: a step of the next clip's kind within the file's last frame closed
// this clip and opened that one, so the two spans touch there.
RecordedClip clip_from_journal(const capture_folder::ClipFileName& name, std::uint64_t duration_ms,
                               const std::vector<NativeStep>& steps, std::size_t& next_step,
                               std::uint64_t covered_until_ms, const NextClip& next) {
  while (next_step < steps.size() && steps[next_step].trigger.occurred_at_ms < covered_until_ms) ++next_step;
  std::size_t opener = next_step;
  while (opener < steps.size() && steps[opener].step_type != name.kind) ++opener;
  if (opener == steps.size()) opener = next_step;

  RecordedClip clip;
  clip.file_name = capture_folder::clip_file_name(name.index, name.kind);
  clip.index = name.index;
  clip.kind = name.kind;
  clip.start_ms = opener < steps.size() ? steps[opener].trigger.occurred_at_ms : covered_until_ms;
  std::uint64_t end_ms = clip.start_ms > std::numeric_limits<std::uint64_t>::max() - duration_ms
                             ? std::numeric_limits<std::uint64_t>::max()
                             : clip.start_ms + duration_ms;
  if (next.listed_start_ms) end_ms = std::max(std::min(end_ms, *next.listed_start_ms), clip.start_ms);
  std::uint32_t covered = 0;
  std::size_t k = opener;
  for (; k < steps.size() && steps[k].trigger.occurred_at_ms < end_ms; ++k) {
    const std::uint64_t at = steps[k].trigger.occurred_at_ms;
    if (k > opener && next.kind && steps[k].step_type == *next.kind && at + kFileOverrunMs >= end_ms) {
      end_ms = at;
      break;
    }
    ++covered;
  }
  clip.end_ms = end_ms;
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
  bool video_mode = false;
  for (const platform::PathBeneath* sign : {&index_path, &pending_path, &clips_folder}) {
    auto there = exists(files, *sign);
    if (!there) return std::unexpected(std::move(there.error()));
    video_mode = video_mode || *there;
  }
  if (!video_mode) return std::nullopt;

  // The list only ever grows, so a complete temporary list is the newer one;
  // the committed list still counts for what the temporary one lacks.
  ClipIndex listed = read_listed_clips(files, index_path);
  std::set<std::string> names;
  for (const RecordedClip& clip : listed) names.insert(clip.file_name);
  for (RecordedClip& clip : read_listed_clips(files, pending_path)) {
    if (names.insert(clip.file_name).second) listed.push_back(std::move(clip));
  }

  ClipIndex kept;
  for (RecordedClip& clip : listed) {
    if (!capture_folder::parse_clip_file_name(clip.file_name)) continue;
    auto complete = open_complete_clip(files, clips_folder / clip.file_name);
    if (!complete) return std::unexpected(std::move(complete.error()));
    if (!*complete) continue;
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
  } else if (!names_no_clip(entries.error())) {
    return std::unexpected(std::move(entries.error()));
  }
  std::sort(unlisted.begin(), unlisted.end(),
            [](const capture_folder::ClipFileName& a, const capture_folder::ClipFileName& b) { return a.index < b.index; });
  std::size_t next_step = 0;
  std::uint64_t rebuilt_until_ms = 0;
  ClipIndex found;
  for (std::size_t u = 0; u < unlisted.size(); ++u) {
    const capture_folder::ClipFileName& name = unlisted[u];
    auto opened = open_complete_clip(files, clips_folder / capture_folder::clip_file_name(name.index, name.kind));
    if (!opened) return std::unexpected(std::move(opened.error()));
    if (!*opened) continue;
    CompleteClip& complete = **opened;
    // The recorder syncs a clip before any list names it; one no list named
    // may have lost that sync to the interruption. A failed sync is the
    // keep's failure, not the clip's: the clip was recoverable before it,
    // and a keep that went on without it would close the capture with the
    // clip never listed.
    if (auto synced = complete.file->sync_data(); !synced) return std::unexpected(std::move(synced.error()));
    // A clip whose finish failed is unlisted between listed ones: it comes
    // after the clips before it and ends where the next one starts.
    std::uint64_t covered_until_ms = rebuilt_until_ms;
    NextClip next;
    if (u + 1 < unlisted.size()) next.kind = unlisted[u + 1].kind;
    for (const RecordedClip& other : kept) {
      if (other.index < name.index) {
        covered_until_ms = std::max(covered_until_ms, other.end_ms);
      } else {
        next.listed_start_ms = std::min(next.listed_start_ms.value_or(other.start_ms), other.start_ms);
      }
    }
    RecordedClip clip = clip_from_journal(name, complete.duration_ms, steps, next_step, covered_until_ms, next);
    rebuilt_until_ms = clip.end_ms;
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
