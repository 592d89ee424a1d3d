#pragma once
// The fake cloud service of an end-to-end stage, scripted for one road: the
// pairing answer, then either the still upload (every project write answered
// with the next revision) or the desktop-recording service of a video
// upload. The video service answers its completion and the project read
// after it from the segments it was sent: one asset per track, one scene per
// segment pointing at its screen asset, as a service that processed them
// would. The request log is written as JSON for the page's tests.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "cloud/video/recording_service_script.h"
#include "fakes/fake_cloud_service.h"

namespace larkpin::e2e {

enum class CloudScript : std::uint8_t { Still, Video };

// The token the pairing exchange hands out; the tests look for it in the
// upload requests' Authorization header and nowhere on the page.
inline constexpr const char* kStageApiToken = "lp_tok_e2e_road";
inline constexpr const char* kStageTokenPrefix = "lp_";

class StageCloud {
 public:
  explicit StageCloud(CloudScript script);
  fakes::FakeCloudService& service() { return service_; }

 private:
  fakes::FakeCloudAnswer answer(const fakes::FakeCloudRequest& request);
  void note_recording_request(const fakes::FakeCloudRequest& request);

  struct SentTrack {
    std::string role;
    std::string producer;
  };

  CloudScript script_;
  std::mutex segments_mutex_;
  std::map<std::string, std::vector<SentTrack>> segments_;  // by segment path, in number order

  std::atomic<std::uint64_t> revision_{0};
  cloud::testing::RecordingServiceScript recording_;
  fakes::FakeCloudService service_{5000};
};

// {"requests":[{"method","target","headers":[[name,value],…],"bodyBytes",
// "bodySha256","body"?,"parts"?},…]}: "body" for JSON and text bodies,
// "parts" for multipart forms, each part with its name, bytes and digest,
// its text value when it names no file, its file name and type when it does.
std::string request_log_json(const std::vector<fakes::FakeCloudRequest>& requests);

}  // namespace larkpin::e2e
