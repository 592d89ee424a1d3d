#pragma once
// The video capture commands: inspect_video_capture reports what the plan
// found; upload_video_capture_to_cloud refuses or goes on by the plan, the
// user's consent to a partial upload and the stored credential, takes the
// import target a link left, runs the upload and then tidies the
// connection.

#include "cloud/connection.h"
#include "cloud/video/video_upload.h"
#include "cloud/video_uploads.h"

namespace larkpin::cloud::video {

class VideoUploadService final : public VideoCaptureUploads {
 public:
  explicit VideoUploadService(PollClock& clock = steady_poll_clock()) : clock_(clock) {}

  commands::CloudResult<commands::JsonText> upload(ConnectionState& connection, const std::string& directory,
                                                   PartialUpload partial,
                                                   const std::function<void()>& forget_credential) override;
  commands::CloudResult<commands::JsonText> inspect(ConnectionState& connection, const std::string& directory) override;

 private:
  PollClock& clock_;
};

}  // namespace larkpin::cloud::video
