#pragma once
// The progress of a still upload in the capture folder's cloud-outbox.json,
// so that a failed upload goes on where it stopped, and the answer record
// of the upload commands.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "capture_folder/capture_files.h"
#include "cloud/cloud_error.h"
#include "platform/file_system.h"

namespace larkpin::cloud {

inline constexpr const char* kOutboxFileName = capture_folder::kCloudOutboxFileName;

struct CloudOutbox {
  std::string project_id;
  bool project_created = false;
  std::optional<std::uint64_t> project_revision;
  std::set<std::string> uploaded_asset_ids;  // ascending byte order, each once
  std::set<std::string> uploaded_step_ids;
  bool finalized = false;
  bool operator==(const CloudOutbox&) const = default;
};

// The outbox is read and written beneath its capture folder, no link
// followed in any name, like every file the program keeps there; given as
// a path, the folder is the path's parent.
// A missing file is a fresh outbox for the project (not written here).
std::expected<CloudOutbox, CloudError> load_cloud_outbox(platform::FileSystem& files, const platform::PathBeneath& path,
                                                         const std::string& project_id);
std::expected<CloudOutbox, CloudError> load_cloud_outbox(platform::FileSystem& files, const std::filesystem::path& path,
                                                         const std::string& project_id);
std::expected<void, CloudError> write_cloud_outbox(platform::FileSystem& files, const platform::PathBeneath& path,
                                                   const CloudOutbox& outbox);
std::expected<void, CloudError> write_cloud_outbox(platform::FileSystem& files, const std::filesystem::path& path,
                                                   const CloudOutbox& outbox);
// Whether write_cloud_outbox can write there: its temporary sibling is
// created afresh and removed again, so that no file is left.
std::expected<void, CloudError> check_cloud_outbox_writable(platform::FileSystem& files,
                                                            const platform::PathBeneath& path);
// Pretty JSON, two-space indent, no final line feed, through a .tmp sibling,
// beneath the folder with no link followed in any name.
std::expected<void, CloudError> write_cloud_json_atomically(platform::FileSystem& files,
                                                            const platform::PathBeneath& path, std::string_view json);
std::string outbox_json(const CloudOutbox& outbox);

struct CloudUploadResult {
  std::string project_id;
  std::uint64_t uploaded_assets = 0;
  std::uint64_t total_assets = 0;
  std::uint64_t uploaded_steps = 0;
  std::uint64_t total_steps = 0;
  std::optional<std::string> studio_url;
  bool local_originals_deleted = false;
  std::optional<std::string> last_error;
  std::vector<std::string> warnings;
};
// Compact; status is always "completed".
std::string upload_result_json(const CloudUploadResult& result);
// The same fields pretty, as a state file holds them.
std::string upload_result_pretty_json(const CloudUploadResult& result);

}  // namespace larkpin::cloud
