#pragma once
// Everything a capture folder receives passes through these operations:
// whole files written to a temporary sibling, synced and renamed over their
// target; journal lines appended one at a time, each on the disk before the
// call returns; the digest of a file; the time stamp of the records.
//
// Every file is named beneath its session folder and reached from it without
// following a link in any name: the folder is open to other programs of the
// user, and a folder inside it swapped for a link fails the write, as a link
// in the file's own place does, instead of leading it elsewhere.
//
// The operations hold no state and take no lock; a session's owner orders
// its writes. Every failure is the error record of the capture subsystems.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/function_ref.h"
#include "capture_folder/capture_error_mapping.h"
#include "capture_records/clips.h"
#include "capture_records/file_bounds.h"
#include "capture_records/journal.h"
#include "capture_records/manifest.h"
#include "capture_records/session.h"
#include "json/writer.h"
#include "platform/file_io/atomic_write.h"
#include "platform/file_system.h"

namespace larkpin::capture_folder {

using WriteOutcome = std::expected<void, CaptureCommandError>;

inline constexpr std::string_view kJsonTemporaryExtension = "json.tmp";
inline constexpr std::string_view kPngTemporaryExtension = "png.tmp";
inline constexpr std::string_view kJournalTemporaryExtension = "jsonl.tmp";

using platform::temporary_sibling;

// Writes the whole content into the sink it is given, mapping its own
// failures (a JSON writer's, a PNG encoder's) to the error record.
using ContentWriter = FunctionRef<WriteOutcome(json::Sink&)>;

// The platform's one atomic writer (platform/file_io/atomic_write.h) with
// its failures as error records: a fresh temporary sibling, write, sync,
// rename over the target, sync the folder. On a failure the sibling is
// removed and the target keeps its old content.
WriteOutcome write_file_atomically(platform::FileSystem& files, const platform::PathBeneath& target,
                                   std::string_view temporary_extension, ContentWriter write_content);

// Pretty JSON followed by one "\n". A manifest longer than its bound is not
// written: the write fails as a file grown too large, and the target keeps
// what it held.
WriteOutcome write_manifest_atomically(platform::FileSystem& files, const platform::PathBeneath& target,
                                       const capture_records::NativeCaptureManifestV1& manifest,
                                       const capture_records::CaptureFileBounds& bounds = {});
WriteOutcome write_clip_index(platform::FileSystem& files, const platform::PathBeneath& target,
                              const capture_records::ClipIndex& clips);
WriteOutcome write_recovered_partial(platform::FileSystem& files, const platform::PathBeneath& target,
                                     const capture_records::RecoverableSession& session);

// The PNG encoder writes the image into the sink; it answers with its own
// error text, which is mapped as a PNG failure. The sink buffers 8,192 bytes.
using PngEncoder = FunctionRef<std::expected<void, std::string>(json::Sink&)>;
WriteOutcome write_png_atomically(platform::FileSystem& files, const platform::PathBeneath& target,
                                  PngEncoder encode);

// One compact record and its "\n", appended with a single write and synced.
// A failed write is cut back off the journal, so that it ends as it did
// before and the next line does not join a fragment. A line that would take
// the journal past its bound is refused before anything is written, as the
// file system refuses a file grown too large; only the records that close a
// session may use the last room below the bound.
WriteOutcome append_journal_record(platform::FileSystem& files, const platform::PathBeneath& journal,
                                   const capture_records::JournalRecord& record,
                                   const capture_records::CaptureFileBounds& bounds = {});
// Replaces the whole journal with these records, one compact line each; a
// journal that would be longer than its bound is refused and the old one stays.
WriteOutcome rewrite_journal(platform::FileSystem& files, const platform::PathBeneath& journal,
                             std::span<const capture_records::JournalRecord> records,
                             const capture_records::CaptureFileBounds& bounds = {});

// 64 lower-case hexadecimal characters of the file's SHA-256.
std::expected<std::string, CaptureCommandError> sha256_file_hex(platform::FileSystem& files,
                                                                const std::filesystem::path& path);
// The same for a file just written beneath its session folder, read from it.
std::expected<std::string, CaptureCommandError> sha256_file_hex(platform::FileSystem& files,
                                                                const platform::PathBeneath& file);

// RFC 3339 in UTC ("2025-06-01T08:15:30.1234567Z"). The instant is cut to
// 100 ns, the resolution of the clock these texts were defined on, so a
// fraction has at most seven digits.
std::expected<std::string, CaptureCommandError> utc_timestamp(std::chrono::system_clock::time_point instant);
std::expected<std::string, CaptureCommandError> utc_now_timestamp();

}  // namespace larkpin::capture_folder
