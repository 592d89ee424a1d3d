#pragma once
// Judges one session folder from its journal and the screenshots it names.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "capture_records/journal.h"
#include "capture_records/manifest.h"
#include "capture_records/session.h"
#include "platform/file_system.h"

namespace larkpin::smart_capture {

struct JournalReplay {
  capture_records::RecoverableSession session;
  std::vector<capture_records::JournalRecord> records;  // every line that read, in file order
  std::optional<capture_records::NativeCaptureManifestV1> manifest;  // with an accepted header
};

// Never fails: what cannot be read or does not check out marks the session corrupt.
JournalReplay replay_journal(platform::FileSystem& files, const std::filesystem::path& folder,
                             std::string_view expected_id, std::chrono::system_clock::time_point now);

}  // namespace larkpin::smart_capture
