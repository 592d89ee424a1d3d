#pragma once
// The values a video upload fixes at its start (canvas, producers, track
// roles) and the JSON bodies of its requests. Bodies are value trees whose
// objects hold their keys in ascending byte order, so that they go out
// compactly in that order.

#include <cstdint>
#include <optional>
#include <string>

#include "cloud/video/video_plan.h"
#include "json/value.h"

namespace larkpin::cloud::video {

inline constexpr std::uint64_t kChunkBytes = 8'388'608;
inline constexpr const char* kScreenRole = "screen";
inline constexpr const char* kSystemAudioRole = "system-audio";

struct RecordingValues {
  std::uint32_t canvas_width = 0;
  std::uint32_t canvas_height = 0;
  json::Value viewport;
  json::Value output;
  json::Value source;
  std::string video_producer;
  std::string audio_producer;
  std::uint64_t track_count = 0;
  json::Value recording_tracks;
};

// The plan holds at least one clip.
RecordingValues recording_values(const VideoUploadPlan& plan);

// (A) without the import target's members; create_cloud_project adds them.
json::Value project_payload(const VideoUploadPlan& plan, const RecordingValues& values);
// (B)
json::Value recording_body(const VideoUploadPlan& plan, const RecordingValues& values);
// (C) for the planned clip at position i.
json::Value segment_body(const VideoUploadPlan& plan, const RecordingValues& values, std::size_t i);
// The click context of the clip's first click step, when it has one.
std::optional<json::Value> click_context(const VideoUploadPlan& plan, const RecordingValues& values,
                                         const PlannedClip& clip);

struct TrackChunks {
  std::string role;
  std::uint64_t chunk_count = 0;
};
// (D)
json::Value segment_completion_body(const std::vector<TrackChunks>& tracks);
// (E)
json::Value recording_completion_body(std::optional<std::uint64_t> expected_revision, std::uint64_t segment_count);

}  // namespace larkpin::cloud::video
