#pragma once
// A desktop-recording service for the fake cloud service: the project
// check and creation, the recording with its segments and chunks,
// completion, the processing poll and the project read that verifies it.
// Each answer can be replaced to drive one branch of the upload.

#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "fakes/fake_cloud_service.h"

namespace larkpin::cloud::testing {

struct RecordingServiceScript {
  std::mutex mutex;
  int project_read_status = 404;
  std::string project_read_body = "{}";
  std::uint64_t project_read_revision = 5;
  std::uint64_t created_revision = 7;
  std::string recording_id_reply = R"({"recordingId":"rec_1"})";
  std::string recording_status = "uploading";     // the read before any segment
  std::string segment_reply = R"({"status":"uploading"})";
  std::string completion_reply =
      R"({"status":"completed","segments":[],"result":{"assetIds":["a0"],"stepIds":["s0"]}})";
  std::deque<std::string> poll_replies;  // then the completion reply again
  std::string verification_project =
      R"({"assets":[{"id":"a0","kind":"video","producer":"windows.gdi"}],)"
      R"("steps":[{"id":"s0","source":{"kind":"video","screenVideoAssetId":"a0"}}]})";
  std::optional<fakes::FakeCloudAnswer> answer_everything;
  bool recording_completed = false;

  fakes::FakeCloudService::Handler handler() {
    return [this](const fakes::FakeCloudRequest& r) { return answer(r); };
  }

 private:
  static fakes::FakeCloudAnswer json(std::string body, int status = 200) { return {status, {}, std::move(body)}; }

  fakes::FakeCloudAnswer answer(const fakes::FakeCloudRequest& r) {
    std::lock_guard lock(mutex);
    if (answer_everything) return *answer_everything;
    const std::string path = r.path();
    const bool recording = path.find("/desktop-recordings") != std::string::npos;
    if (!recording) {
      if (r.method == "POST") return fakes::FakeCloudAnswer::with_revision(created_revision);
      if (recording_completed) return json(verification_project);
      return fakes::FakeCloudAnswer{project_read_status,
                                    {{"X-Project-Revision", std::to_string(project_read_revision)}},
                                    project_read_body};
    }
    if (path.ends_with("/desktop-recordings")) return json(recording_id_reply);
    if (path.find("/chunks/") != std::string::npos) return json("{}");
    if (path.find("/segments/") != std::string::npos) {
      return path.ends_with("/complete") ? json("{}") : json(segment_reply);
    }
    if (path.ends_with("/complete")) {
      recording_completed = true;
      return json(completion_reply);
    }
    if (!recording_completed) return json(R"({"status":")" + recording_status + R"(","segments":[]})");
    if (!poll_replies.empty()) {
      std::string next = poll_replies.front();
      poll_replies.pop_front();
      return json(next);
    }
    return json(completion_reply);
  }
};

}  // namespace larkpin::cloud::testing
