#pragma once
// How long a file of a capture folder may be before the program refuses to
// read it. Each bound stands far above what any real capture writes, so only
// a file that something else made huge meets it; such a file is answered as
// one that cannot be read, without reading it whole.

#include <cstdint>

namespace larkpin::capture_records {

// Each step adds about 1.4 KB to journal.jsonl (its screenshot's and its own
// record), so a capture of a thousand steps writes 1.4 MB; 64 MiB holds about
// 45,000 steps.
inline constexpr std::uint64_t kMaxJournalBytes = 64u << 20;

// manifest-v1.json holds the same records as the journal, in the pretty form
// whose indentation makes it longer: its bound holds the manifest of the
// longest journal of the steps a real capture writes. Steps whose page
// context nests deep take many times more; a desktop session stops taking
// steps before its manifest would pass the bound.
inline constexpr std::uint64_t kMaxManifestBytes = 128u << 20;

// The bounds a capture's own writers keep to, so that what the program
// writes it can read back: the reading bounds above, or smaller ones a test
// hands in to meet them without writing gigabytes.
struct CaptureFileBounds {
  std::uint64_t journal_bytes = kMaxJournalBytes;
  std::uint64_t manifest_bytes = kMaxManifestBytes;
};

// The last bytes below the journal's bound are kept for the records that
// close a session ("failed", "finalizing", "completed", and the "completed"
// of a kept capture), so that a capture whose steps reached the bound can
// still end. Each is under 64 bytes; a session writes at most four of them.
inline constexpr std::uint64_t kJournalClosingRoomBytes = 4096;

// clips.json holds one short record per clip, a few hundred bytes each.
inline constexpr std::uint64_t kMaxClipIndexBytes = 16u << 20;

// A screenshot fits the 1920 x 1080 canvas: about 8 MB even stored without
// compression.
inline constexpr std::uint64_t kMaxScreenshotBytes = 64u << 20;

}  // namespace larkpin::capture_records
