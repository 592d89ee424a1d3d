#pragma once
// The system sound on Linux: PulseAudio's monitor of the default sink. Each
// capture has its own connection and main loop, iterated only when the
// capture is polled, so everything happens on the caller's thread.

#include "platform/loopback_capture.h"

namespace larkpin::platform::linux_media {

class PulseLoopbackSource final : public LoopbackSource {
 public:
  std::expected<std::unique_ptr<LoopbackCapture>, LoopbackOpenError> open() override;
};

}  // namespace larkpin::platform::linux_media
