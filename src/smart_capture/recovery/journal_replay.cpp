#include "smart_capture/recovery/journal_replay.h"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "base/utf8_lossy.h"
#include "capture_folder/capture_files.h"
#include "capture_folder/capture_folder_writer.h"
#include "capture_records/file_bounds.h"
#include "json/internal/utf8.h"
#include "platform/file_io/whole_file.h"

namespace larkpin::smart_capture {

namespace {

using capture_records::AssetCommitted;
using capture_records::JournalRecord;
using capture_records::NativeAsset;
using capture_records::NativeStep;
using capture_records::SessionStarted;
using capture_records::SessionStatus;
using capture_records::StateChanged;
using capture_records::StepCommitted;

constexpr auto kThirtyDays = std::chrono::seconds(2'592'000);

bool asset_passes(platform::FileSystem& files, const platform::FolderRoot& folder, const NativeAsset& asset,
                  std::uint64_t position, std::set<std::string>& seen_ids) {
  auto relative = capture_folder::plain_assets_relative(asset.file_path);
  if (!relative) return false;
  if (asset.sequence != position) return false;
  if (!seen_ids.insert(asset.id).second) return false;
  // A link is not the regular file the journal committed, nor is a file
  // behind an assets/ that is one.
  auto kind = files.entry_kind_beneath(folder, *relative);
  if (!kind || *kind != platform::EntryKind::RegularFile) return false;
  auto digest = capture_folder::sha256_file_hex(files, folder / *relative);
  return digest && *digest == asset.sha256;
}

bool older_than_30_days(platform::FileSystem& files, const platform::FolderRoot& folder,
                        std::chrono::system_clock::time_point now) {
  auto modified = files.last_modified(folder.path);
  if (!modified) return false;  // the current time stands in
  return now > *modified && now - *modified > kThirtyDays;
}

// A line without its trailing CRs and LFs, as both readings take it.
std::string_view without_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

// The status of the last state record among the whole lines of text, read
// from the end; none when they hold none.
std::optional<SessionStatus> last_state_in(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    // The line ends at end, just after its LF or at the end of the text, and
    // starts after the LF before it.
    const std::size_t previous = end < 2 ? std::string_view::npos : text.rfind('\n', end - 2);
    const std::size_t start = previous == std::string_view::npos ? 0 : previous + 1;
    std::string_view line = without_line_end(text.substr(start, end - start));
    end = start;
    if (line.empty()) continue;
    auto record = JournalRecord::from_line(line);
    if (!record) continue;
    if (auto* state = std::get_if<StateChanged>(&record->value)) return state->status;
  }
  return std::nullopt;
}

// Whether a reading keeps the records as read, which only a rewrite of the
// journal needs, besides the header, assets, steps and status.
enum class KeptRecords { Every, None };

// Takes the lines of a journal one at a time, each with its LF when it has
// one; only the last line of a text can lack it.
class JournalLineReader {
 public:
  JournalLineReader(std::string_view expected_id, KeptRecords kept) : expected_id_(expected_id), kept_(kept) {}

  void take(std::string_view line_with_end) {
    any_line_ = true;
    const bool has_line_feed = line_with_end.ends_with('\n');
    const std::string_view line = without_line_end(line_with_end);
    if (line.empty()) {
      reading_.corrupt = true;
      return;
    }
    auto record = JournalRecord::from_line(line);
    if (!record) {
      // A record cut off while it was appended is the one damage a crash
      // leaves, and only the last line can lack its LF.
      if (has_line_feed) reading_.corrupt = true;
      return;
    }
    if (auto* started = std::get_if<SessionStarted>(&record->value)) {
      if (!reading_.header && started->protocol_version == 1 && started->session_id == expected_id_) {
        reading_.header = *started;
      } else {
        reading_.corrupt = true;
      }
    } else if (auto* asset = std::get_if<AssetCommitted>(&record->value)) {
      reading_.assets.push_back(asset->asset);
    } else if (auto* step = std::get_if<StepCommitted>(&record->value)) {
      reading_.steps.push_back(step->step);
    } else if (auto* state = std::get_if<StateChanged>(&record->value)) {
      reading_.status = state->status;
    }
    if (kept_ == KeptRecords::Every) reading_.records.push_back(std::move(*record));
  }

  JournalReading finish() && {
    if (!any_line_) reading_.corrupt = true;
    return std::move(reading_);
  }

 private:
  std::string_view expected_id_;
  KeptRecords kept_;
  JournalReading reading_;
  bool any_line_ = false;
};

std::expected<std::unique_ptr<platform::ReadableFile>, IoError> open_journal(platform::FileSystem& files,
                                                                            const platform::FolderRoot& folder) {
  return files.open_for_reading_beneath(folder, capture_folder::kJournalFileName, platform::LinkPolicy::Refuse);
}

// Hands every line of the journal, from its start, to take_line, each with
// its LF when it has one, holding no more than the line being read. False
// when the journal cannot be read as UTF-8 text within its bound; the lines
// handed over before that are not the journal's text then.
bool for_each_journal_line(platform::ReadableFile& file, const std::function<void(std::string_view)>& take_line) {
  if (!file.seek_to(0)) return false;
  // An LF is never part of a longer UTF-8 sequence, so the text is valid
  // exactly when each of its lines is.
  bool valid = true;
  std::string cut_line;  // the start of a line that the previous piece cut off
  auto hand_over = [&](std::string_view line) {
    valid = valid && json::internal::is_valid_utf8(line);
    if (valid) take_line(line);
  };
  auto read = platform::read_in_pieces(file, capture_records::kMaxJournalBytes, [&](std::string_view piece) {
    while (valid && !piece.empty()) {
      const std::size_t line_feed = piece.find('\n');
      if (line_feed == std::string_view::npos) {
        cut_line.append(piece);
        return;
      }
      std::string_view rest = piece.substr(0, line_feed + 1);
      piece.remove_prefix(line_feed + 1);
      if (cut_line.empty()) {
        hand_over(rest);
      } else {
        cut_line.append(rest);
        hand_over(cut_line);
        cut_line.clear();
      }
    }
  });
  if (!read) return false;
  if (!cut_line.empty()) hand_over(cut_line);
  return valid;
}

// The whole lines of a journal that start within its last kTailBytes, and
// perhaps some before them.
class JournalTail {
 public:
  void take(std::string_view line) {
    lines_.append(line);
    if (lines_.size() <= 2 * kTailBytes) return;
    // Whole lines leave from the front, so the first line kept is whole.
    const std::size_t cut = lines_.find('\n', lines_.size() - kTailBytes - 1);
    lines_.erase(0, cut == std::string::npos ? lines_.size() : cut + 1);
    holds_all_ = false;
  }
  std::optional<SessionStatus> last_recorded_status() const {
    if (auto status = last_state_in(lines_)) return status;
    if (holds_all_) return SessionStatus::Failed;
    return std::nullopt;
  }

 private:
  static constexpr std::size_t kTailBytes = 65536;
  std::string lines_;
  bool holds_all_ = true;
};

}  // namespace

SessionStatus last_recorded_status(std::string_view text) {
  return last_state_in(text).value_or(SessionStatus::Failed);
}

JournalReading read_journal(std::string_view text, std::string_view expected_id) {
  JournalLineReader reader(expected_id, KeptRecords::Every);
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::size_t length = (end == std::string_view::npos ? text.size() : end + 1) - start;
    reader.take(text.substr(start, length));
    start += length;
  }
  return std::move(reader).finish();
}

namespace {

JournalReading read_open_journal(platform::ReadableFile& file, std::string_view expected_id, KeptRecords kept) {
  JournalLineReader reader(expected_id, kept);
  if (!for_each_journal_line(file, [&reader](std::string_view line) { reader.take(line); })) {
    return read_journal("", expected_id);
  }
  return std::move(reader).finish();
}

}  // namespace

JournalReading read_journal_file(platform::FileSystem& files, const platform::FolderRoot& folder,
                                 std::string_view expected_id) {
  auto file = open_journal(files, folder);
  if (!file) return read_journal("", expected_id);
  return read_open_journal(**file, expected_id, KeptRecords::Every);
}

std::optional<JournalReading> read_unfinished_journal(platform::FileSystem& files, const platform::FolderRoot& folder,
                                                      std::string_view expected_id) {
  auto file = open_journal(files, folder);
  if (!file) return read_journal("", expected_id);
  JournalTail tail;
  if (!for_each_journal_line(**file, [&tail](std::string_view line) { tail.take(line); })) {
    return read_journal("", expected_id);
  }
  const std::optional<SessionStatus> last = tail.last_recorded_status();
  if (last == SessionStatus::Completed) return std::nullopt;
  // The status of the whole reading is the same as the last lines' when they
  // told it; when they did not, or when the file changed in between, it is
  // what decides.
  JournalReading reading = read_open_journal(**file, expected_id, KeptRecords::None);
  if (reading.status == SessionStatus::Completed) return std::nullopt;
  return reading;
}

JournalReplay judge_journal(platform::FileSystem& files, const platform::FolderRoot& folder, JournalReading reading,
                            std::string_view expected_id, std::chrono::system_clock::time_point now) {
  JournalReplay replay;
  replay.records = std::move(reading.records);
  bool corrupt = reading.corrupt;
  const std::optional<SessionStarted>& header = reading.header;
  const std::vector<NativeAsset>& assets = reading.assets;
  const std::vector<NativeStep>& steps = reading.steps;

  std::set<std::string> asset_ids;
  for (std::size_t n = 0; n < assets.size(); ++n) {
    if (!asset_passes(files, folder, assets[n], n + 1, asset_ids)) corrupt = true;
  }
  if (assets.empty()) corrupt = true;

  std::set<std::string> step_ids;
  for (std::size_t k = 0; k < steps.size(); ++k) {
    const NativeStep& step = steps[k];
    bool passes = step.index == k && step_ids.insert(step.id).second && k < assets.size() &&
                  step.before_asset_id == assets[k].id && k + 1 < assets.size() &&
                  step.after_asset_id == assets[k + 1].id;
    if (!passes) corrupt = true;
  }

  if (!header) corrupt = true;
  replay.session = capture_records::RecoverableSession{std::string(expected_id), reading.status, assets.size(),
                                                        steps.size(), path_text(folder.path), corrupt,
                                                        older_than_30_days(files, folder, now)};
  if (header) {
    capture_records::NativeCaptureManifestV1 manifest;
    manifest.protocol_version = 1;
    manifest.session_id = std::string(expected_id);
    manifest.project_id = header->project_id;
    manifest.title = header->title;
    manifest.created_at = header->created_at;
    manifest.source = header->source;
    manifest.canvas = header->canvas;
    // Moved, not copied: a long journal's records are the most the replay holds.
    manifest.assets = std::move(reading.assets);
    manifest.steps = std::move(reading.steps);
    replay.manifest = std::move(manifest);
  }
  return replay;
}

JournalReplay replay_journal(platform::FileSystem& files, const platform::FolderRoot& folder,
                             std::string_view expected_id, std::chrono::system_clock::time_point now) {
  return judge_journal(files, folder, read_journal_file(files, folder, expected_id), expected_id, now);
}

}  // namespace larkpin::smart_capture
