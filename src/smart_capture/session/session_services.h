#pragma once
// The facilities one desktop capture works with, chosen once at start-up.
// None is owned; all outlive every session.

#include "capture_records/file_bounds.h"
#include "platform/file_system.h"
#include "smart_capture/session/capture_ports.h"

namespace larkpin::smart_capture {

struct SessionServices {
  CaptureBackend& backend;
  ElementProbe& probe;
  platform::FileSystem& files;
  capture_folder::MonotonicClock& clock;
  SessionHost& host;
  // What the capture's files are kept within; the readers' own bounds but in tests.
  capture_records::CaptureFileBounds file_bounds{};
};

}  // namespace larkpin::smart_capture
