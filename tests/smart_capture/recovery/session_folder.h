#pragma once
// A session folder as a capture leaves it: screenshots under assets/ and the
// journal naming them, with the damage a test wants to show.

#include <filesystem>
#include <string>
#include <vector>

#include "capture_folder/sample_capture.h"
#include "capture_records/journal.h"

namespace larkpin::smart_capture::testing {

// The capture folder's sample records and scratch folder serve these tests too.
using namespace capture_folder::testing;

inline constexpr const char* kSessionId = "5f0c8a7e-3b2d-4c1a-9e8f-0123456789ab";

struct SessionFolderBuilder {
  std::filesystem::path folder;
  std::string session_id = kSessionId;
  std::vector<capture_records::JournalRecord> records;

  // Writes the screenshot file and returns its asset record.
  capture_records::NativeAsset add_asset(std::uint64_t images_before, const std::string& bytes);
  void started();
  void asset(std::uint64_t images_before);
  // A click at 0 ms unless told otherwise (times on the step worker's clock).
  void step(std::uint32_t index, capture_records::NativeStepType type = capture_records::NativeStepType::Click,
            std::uint64_t occurred_at_ms = 0);
  void state(capture_records::SessionStatus status);
  // The journal text: every record on its own line, then extra appended as is.
  void write_journal(const std::string& extra = "");
};

}  // namespace larkpin::smart_capture::testing
