#pragma once
// What a clip recorder works with, chosen once at start-up; none is owned and
// all outlive every recorder. The clock is the steady clock's now(), which
// the sound positions are measured on too; tests hand in a fake one.

#include <chrono>
#include <functional>

#include "capture_backend/backend_ports.h"
#include "platform/clip_sink.h"
#include "platform/file_system.h"
#include "platform/loopback_capture.h"

namespace larkpin::capture_backend {

struct RecorderFacilities {
  CaptureBackend& backend;
  ElementProbe& probe;
  platform::FileSystem& files;
  platform::ClipSinkFactory& sinks;
  platform::LoopbackSource& sound;
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

}  // namespace larkpin::capture_backend
