#pragma once
// The facilities one desktop capture works with, chosen once at start-up.
// None is owned; all outlive every session.

#include "platform/file_system.h"
#include "smart_capture/session/capture_ports.h"

namespace larkpin::smart_capture {

struct SessionServices {
  CaptureBackend& backend;
  ElementProbe& probe;
  platform::FileSystem& files;
  capture_folder::MonotonicClock& clock;
  SessionHost& host;
};

}  // namespace larkpin::smart_capture
