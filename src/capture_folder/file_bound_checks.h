#pragma once
// How the capture folder's writers keep each file within the bound its
// reader holds it to: a file past it would be refused when read back, so the
// write that would take it there is refused instead, as the file system
// refuses a file grown past its limit ("File too large (os error 27)").

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "base/io_error.h"
#include "capture_records/journal.h"
#include "capture_records/manifest.h"
#include "json/writer.h"

namespace larkpin::capture_folder {

// The refusal of added_bytes more in a file of file_bytes, or none when the
// file stays within bound_bytes.
std::optional<IoError> growth_refusal(std::uint64_t file_bytes, std::uint64_t added_bytes, std::uint64_t bound_bytes);

// The refusal of a journal line of line_bytes after journal_bytes, or none
// when it fits: a line that closes a session may fill the journal up to
// journal_bound_bytes, every other one only up to the room kept below it.
std::optional<IoError> journal_line_refusal(const capture_records::JournalRecord& record, std::uint64_t journal_bytes,
                                            std::uint64_t line_bytes, std::uint64_t journal_bound_bytes);

// A session keeps its manifest within its bound as its records come: the
// manifest is pretty, and its indentation grows with the depth of what a
// step carries (a page's interaction context may nest a hundred levels), so
// it can be far longer than the journal of the same records.
//
// The manifest of the session's facts with no asset and no step.
std::uint64_t manifest_bytes_without_entries(capture_records::NativeCaptureManifestV1 manifest);
// At most what one more asset or step adds to the manifest that lists it:
// its pretty form at the depth of the manifest's lists, with what sets it
// apart from its neighbours.
std::uint64_t manifest_entry_bytes(const capture_records::NativeAsset& asset);
std::uint64_t manifest_entry_bytes(const capture_records::NativeStep& step);

// Passes at most bound_bytes on to the sink it wraps; the write that would
// pass more fails whole, with nothing of it written.
class BoundedSink final : public json::Sink {
 public:
  BoundedSink(json::Sink& inner, std::uint64_t bound_bytes) : inner_(inner), bound_bytes_(bound_bytes) {}
  std::expected<std::size_t, IoError> write(std::span<const char> bytes) override;

 private:
  json::Sink& inner_;
  std::uint64_t bound_bytes_;
  std::uint64_t written_bytes_ = 0;
};

}  // namespace larkpin::capture_folder
