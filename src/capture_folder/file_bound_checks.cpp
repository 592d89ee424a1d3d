#include "capture_folder/file_bound_checks.h"

#include <algorithm>
#include <cerrno>
#include <variant>

#include "capture_records/file_bounds.h"

namespace larkpin::capture_folder {

namespace {

using capture_records::SessionStatus;

bool closes_session(const capture_records::JournalRecord& record) {
  const auto* state = std::get_if<capture_records::StateChanged>(&record.value);
  if (!state) return false;
  return state->status == SessionStatus::Failed || state->status == SessionStatus::Finalizing ||
         state->status == SessionStatus::Completed;
}

// Counts what a writer would write, and the line feeds among it.
class CountingSink final : public json::Sink {
 public:
  std::expected<std::size_t, IoError> write(std::span<const char> bytes) override {
    bytes_ += bytes.size();
    line_feeds_ += static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\n'));
    return bytes.size();
  }
  std::uint64_t bytes() const { return bytes_; }
  std::uint64_t line_feeds() const { return line_feeds_; }

 private:
  std::uint64_t bytes_ = 0;
  std::uint64_t line_feeds_ = 0;
};

// The manifest's lists of assets and of steps are members of its one object,
// so each entry opens two levels deep.
constexpr std::uint64_t kListEntryIndentBytes = 4;
// An LF and the entry's indent before it, and the "," after the one before
// or the LF and indent of the list's close that an empty list does without.
constexpr std::uint64_t kListEntryFrameBytes = 1 + kListEntryIndentBytes + 3;

template <class Entry>
std::uint64_t list_entry_bytes(const Entry& entry) {
  CountingSink counted;
  json::PrettyWriter writer(counted);
  (void)write_json(writer, entry);
  return counted.bytes() + counted.line_feeds() * kListEntryIndentBytes + kListEntryFrameBytes;
}

}  // namespace

std::optional<IoError> growth_refusal(std::uint64_t file_bytes, std::uint64_t added_bytes, std::uint64_t bound_bytes) {
  if (file_bytes <= bound_bytes && added_bytes <= bound_bytes - file_bytes) return std::nullopt;
  return IoError::from_errno(EFBIG);
}

std::optional<IoError> journal_line_refusal(const capture_records::JournalRecord& record, std::uint64_t journal_bytes,
                                            std::uint64_t line_bytes, std::uint64_t journal_bound_bytes) {
  std::uint64_t room_bytes = journal_bound_bytes;
  if (!closes_session(record)) {
    room_bytes = journal_bound_bytes > capture_records::kJournalClosingRoomBytes
                     ? journal_bound_bytes - capture_records::kJournalClosingRoomBytes
                     : 0;
  }
  return growth_refusal(journal_bytes, line_bytes, room_bytes);
}

std::uint64_t manifest_bytes_without_entries(capture_records::NativeCaptureManifestV1 manifest) {
  manifest.assets.clear();
  manifest.steps.clear();
  return capture_records::manifest_file_text(manifest).size();
}

std::uint64_t manifest_entry_bytes(const capture_records::NativeAsset& asset) { return list_entry_bytes(asset); }
std::uint64_t manifest_entry_bytes(const capture_records::NativeStep& step) { return list_entry_bytes(step); }

std::expected<std::size_t, IoError> BoundedSink::write(std::span<const char> bytes) {
  if (bytes.size() > bound_bytes_ - written_bytes_) return std::unexpected(IoError::from_errno(EFBIG));
  auto written = inner_.write(bytes);
  if (written) written_bytes_ += *written;
  return written;
}

}  // namespace larkpin::capture_folder
