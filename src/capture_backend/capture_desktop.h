#pragma once
// The platform facilities the still-capture operations of the back-end work
// through, chosen once at start-up and handed down (tests hand in the
// scripted desktop of tests/fakes).

#include "platform/frame_source.h"
#include "platform/process_info.h"
#include "platform/window_system.h"

namespace larkpin::capture_backend {

struct CaptureDesktop {
  platform::WindowSystem& windows;
  platform::FrameSource& frames;
  platform::ProcessInfo& processes;
};

}  // namespace larkpin::capture_backend
