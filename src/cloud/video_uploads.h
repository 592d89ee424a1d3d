#pragma once
// Where the connection manager hands the video capture commands: the video
// upload lives in a library above this one and is given to the manager by
// the composition root. Without one the commands answer "not built".

#include <cstdint>
#include <functional>
#include <string>

#include "commands/managers.h"

namespace larkpin::cloud {

class ConnectionState;

// The user's consent to upload only the clips that can be used.
enum class PartialUpload : std::uint8_t { Refused, Allowed };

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
