#pragma once
// Small records and a scratch folder for the folder writer's tests.

#include <cstdint>
#include <filesystem>
#include <string>

#include "capture_records/journal.h"
#include "capture_records/manifest.h"

namespace larkpin::smart_capture::testing {

capture_records::NativeAsset sample_asset(std::uint64_t images_before);
capture_records::NativeCaptureManifestV1 sample_manifest(std::size_t asset_count);
capture_records::JournalRecord session_started_record();
capture_records::JournalRecord asset_committed_record(std::uint64_t images_before);
capture_records::JournalRecord state_changed_record(capture_records::SessionStatus status);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

// A fresh folder under the system's temporary folder, removed afterwards.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace larkpin::smart_capture::testing
