#pragma once
// Small records for the folder writer's tests, and the tests' one scratch
// folder with its file helpers.

#include <cstdint>
#include <filesystem>
#include <string>

#include "capture_records/journal.h"
#include "capture_records/manifest.h"
#include "platform/file_system.h"
#include "support/scratch_folder.h"

namespace larkpin::capture_folder::testing {

capture_records::NativeAsset sample_asset(std::uint64_t images_before);
capture_records::NativeCaptureManifestV1 sample_manifest(std::size_t asset_count);
capture_records::JournalRecord session_started_record();
capture_records::JournalRecord asset_committed_record(std::uint64_t images_before);
capture_records::JournalRecord state_changed_record(capture_records::SessionStatus status);

// A file named beneath the folder that holds it, as the writer takes it.
inline platform::PathBeneath in_its_folder(const std::filesystem::path& file) {
  return {platform::FolderRoot::not_held(file.parent_path()), file.filename()};
}

using test_support::read_file;
using test_support::ScratchFolder;
using test_support::write_file;

}  // namespace larkpin::capture_folder::testing
