#include "smart_capture/recovery/journal_replay.h"

#include <set>
#include <string>

#include "base/utf8_lossy.h"
#include "capture_folder/capture_folder_writer.h"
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

// A relative path of plain names under "assets/": nothing that could leave
// the folder. A "." between two names names nothing and is passed over; at
// the start or the end it stands for a folder, and is refused.
bool is_plain_assets_path(const std::string& file_path) {
  std::filesystem::path path(file_path);
  if (path.has_root_name() || path.has_root_directory() || path.empty()) return false;
  bool first = true;
  bool dot_since_last_name = false;
  for (const auto& part : path) {
    const std::string& name = part.native();
    if (name == "." && !first) {
      dot_since_last_name = true;
      continue;
    }
    if (name.empty() || name == "." || name == "..") return false;
    if (first && name != "assets") return false;
    first = false;
    dot_since_last_name = false;
  }
  return !first && !dot_since_last_name;
}

bool asset_passes(platform::FileSystem& files, const std::filesystem::path& folder, const NativeAsset& asset,
                  std::uint64_t position, std::set<std::string>& seen_ids) {
  if (!is_plain_assets_path(asset.file_path)) return false;
  if (asset.sequence != position) return false;
  if (!seen_ids.insert(asset.id).second) return false;
  std::filesystem::path file = folder / asset.file_path;
  // A link is not the regular file the journal committed.
  auto kind = files.entry_kind(file);
  if (!kind || *kind != platform::EntryKind::RegularFile) return false;
  auto digest = sha256_file_hex(files, file);
  return digest && *digest == asset.sha256;
}

bool older_than_30_days(platform::FileSystem& files, const std::filesystem::path& folder,
                        std::chrono::system_clock::time_point now) {
  auto modified = files.last_modified(folder);
  if (!modified) return false;  // the current time stands in
  return now > *modified && now - *modified > kThirtyDays;
}

// A line without its trailing CRs and LFs, as both readings take it.
std::string_view without_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

}  // namespace

std::string read_journal_file(platform::FileSystem& files, const std::filesystem::path& folder) {
  auto text = platform::read_whole_file(files, folder / "journal.jsonl", platform::LinkPolicy::Refuse);
  if (!text || utf8_lossy(*text) != *text) return {};
  return std::move(*text);
}

SessionStatus last_recorded_status(std::string_view text) {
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
  return SessionStatus::Failed;
}

JournalReading read_journal(std::string_view text, std::string_view expected_id) {
  JournalReading reading;
  bool& corrupt = reading.corrupt;
  corrupt = text.empty();
  SessionStatus& status = reading.status;
  std::optional<SessionStarted>& header = reading.header;
  std::vector<NativeAsset>& assets = reading.assets;
  std::vector<NativeStep>& steps = reading.steps;

  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    bool has_line_feed = end != std::string::npos;
    std::string_view line(text.data() + start, (has_line_feed ? end + 1 : text.size()) - start);
    start += line.size();
    bool is_last = start >= text.size();
    line = without_line_end(line);
    if (line.empty()) {
      corrupt = true;
      continue;
    }
    auto record = JournalRecord::from_line(line);
    if (!record) {
      // A record cut off while it was appended is the one damage a crash leaves.
      if (!(is_last && !has_line_feed)) corrupt = true;
      continue;
    }
    reading.records.push_back(*record);
    if (auto* started = std::get_if<SessionStarted>(&record->value)) {
      if (!header && started->protocol_version == 1 && started->session_id == expected_id) {
        header = *started;
      } else {
        corrupt = true;
      }
    } else if (auto* asset = std::get_if<AssetCommitted>(&record->value)) {
      assets.push_back(asset->asset);
    } else if (auto* step = std::get_if<StepCommitted>(&record->value)) {
      steps.push_back(step->step);
    } else if (auto* state = std::get_if<StateChanged>(&record->value)) {
      status = state->status;
    }
  }
  return reading;
}

JournalReplay judge_journal(platform::FileSystem& files, const std::filesystem::path& folder, JournalReading reading,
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

  if (!header) {
    corrupt = true;
  } else {
    capture_records::NativeCaptureManifestV1 manifest;
    manifest.protocol_version = 1;
    manifest.session_id = std::string(expected_id);
    manifest.project_id = header->project_id;
    manifest.title = header->title;
    manifest.created_at = header->created_at;
    manifest.source = header->source;
    manifest.canvas = header->canvas;
    manifest.assets = assets;
    manifest.steps = steps;
    replay.manifest = std::move(manifest);
  }

  replay.session = capture_records::RecoverableSession{std::string(expected_id), reading.status, assets.size(),
                                                        steps.size(), path_text(folder), corrupt,
                                                        older_than_30_days(files, folder, now)};
  return replay;
}

JournalReplay replay_journal(platform::FileSystem& files, const std::filesystem::path& folder,
                             std::string_view expected_id, std::chrono::system_clock::time_point now) {
  return judge_journal(files, folder, read_journal(read_journal_file(files, folder), expected_id), expected_id, now);
}

}  // namespace larkpin::smart_capture
