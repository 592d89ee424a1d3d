#pragma once
// MP4 clips through FFmpeg: libavformat's mp4 muxer, H.264 by libx264 and AAC
// by FFmpeg's own encoder.

#include "platform/clip_sink.h"

namespace larkpin::platform::linux_media {

class FfmpegClipSinkFactory final : public ClipSinkFactory {
 public:
  FfmpegClipSinkFactory();
  std::expected<std::unique_ptr<ClipSink>, MediaError> create(const PathBeneath& clip) override;
};

}  // namespace larkpin::platform::linux_media
