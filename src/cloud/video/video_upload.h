#pragma once
// The upload of a planned video capture as a desktop recording of a cloud
// project: the project checked or created, the recording created or taken
// up again, one segment per clip with its tracks in chunks, completion, the
// processing poll and the verification of what the project then holds.
// Progress lives in video-outbox.json, so a failed run is resumed by
// running it again.

#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "cloud/cloud_error.h"
#include "cloud/outbox.h"
#include "cloud/still_upload.h"
#include "cloud/stored_credential.h"
#include "cloud/video/video_plan.h"
#include "platform/file_system.h"
#include "platform/http_client.h"

namespace larkpin::cloud::video {

inline constexpr std::uint32_t kVideoRequestTimeoutS = 90;
inline constexpr std::chrono::seconds kProcessingWindow{300};
inline constexpr std::chrono::milliseconds kFirstPollPause{300};
inline constexpr std::chrono::milliseconds kLongestPollPause{3000};

// The time of the processing poll, replaceable so that its pauses and its
// window can be followed without waiting.
class PollClock {
 public:
  virtual ~PollClock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  // A failure is the text of whatever ran the pause.
  virtual std::expected<void, std::string> sleep_for(std::chrono::milliseconds pause) = 0;
};
PollClock& steady_poll_clock();

struct VideoUploadServices {
  platform::HttpClientFactory* http = nullptr;
  platform::FileSystem* files = nullptr;
  PollClock* clock = nullptr;
};

// Blocking; the only caller passes a plan with at least one clip. Every
// file is read and written beneath the folder the plan holds.
std::expected<CloudUploadResult, CloudError> upload_video_capture(const VideoUploadServices& services,
                                                                  VideoUploadPlan plan, StoredCredential credential,
                                                                  std::optional<ImportTarget> target);

}  // namespace larkpin::cloud::video
