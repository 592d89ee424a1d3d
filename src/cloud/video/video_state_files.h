#pragma once
// The two state files of a video upload in the capture folder:
// video-outbox.json, which binds later runs to the same project, recording
// and recording files, and video-upload-result.json, the answer of the last
// finished run.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/cloud_error.h"
#include "cloud/outbox.h"
#include "json/de.h"
#include "platform/file_system.h"

namespace larkpin::cloud::video {

inline constexpr const char* kVideoOutboxFileName = "video-outbox.json";
inline constexpr const char* kVideoUploadResultFileName = "video-upload-result.json";

struct VideoOutbox {
  std::string project_id;
  std::string fingerprint;
  std::optional<std::string> recording_id;
  std::optional<std::uint64_t> expected_revision;
  bool operator==(const VideoOutbox&) const = default;
};

json::Result<void> read_json(json::Deserializer& d, VideoOutbox& out);
// Pretty, all four keys, absent values as null, no final line feed.
std::string video_outbox_json(const VideoOutbox& outbox);

// Both files live at the top of the capture folder and are read and written
// beneath it with no link followed in any name: a link at either name fails
// its read with "Too many levels of symbolic links (os error 40)" and is
// replaced, never followed, by a write.
// No outbox (nothing stands at the name) is nullopt.
std::expected<std::optional<VideoOutbox>, CloudError> read_video_outbox(platform::FileSystem& files,
                                                                        const platform::FolderRoot& capture_folder);
std::expected<void, CloudError> write_video_outbox(platform::FileSystem& files,
                                                   const platform::FolderRoot& capture_folder, const VideoOutbox& outbox);
std::expected<void, CloudError> write_video_upload_result(platform::FileSystem& files,
                                                          const platform::FolderRoot& capture_folder,
                                                          const CloudUploadResult& result);

}  // namespace larkpin::cloud::video
