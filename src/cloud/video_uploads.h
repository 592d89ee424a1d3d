#pragma once
// Where the connection manager hands the video capture commands: the video
// upload lives in a library above this one and is given to the manager by
// the composition root. A manager made without one (the cloud client's own
// tests link only this library) answers those commands with
// video_upload_unavailable_error().

#include <cstdint>
#include <functional>
#include <string>

#include "commands/managers.h"

namespace larkpin::cloud {

class ConnectionState;

// The user's consent to upload only the clips that can be used.
enum class PartialUpload : std::uint8_t { Refused, Allowed };

inline constexpr const char* kVideoUploadUnavailableCode = "video_upload_unavailable";
// That code, not retryable.
commands::CloudError video_upload_unavailable_error();

class VideoCaptureUploads {
 public:
  virtual ~VideoCaptureUploads() = default;
  // Blocking: the whole body of upload_video_capture_to_cloud. forget is
  // called when the service refused the token during the upload.
  virtual commands::CloudResult<commands::JsonText> upload(ConnectionState& connection, const std::string& directory,
                                                           PartialUpload partial,
                                                           const std::function<void()>& forget_credential) = 0;
  // Blocking: VideoInspection.
  virtual commands::CloudResult<commands::JsonText> inspect(ConnectionState& connection,
                                                            const std::string& directory) = 0;
};

}  // namespace larkpin::cloud
