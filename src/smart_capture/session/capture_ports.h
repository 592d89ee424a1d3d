#pragma once
// What a desktop capture session needs of the clock and of the application
// around it, as small interfaces, beside the back-end's own session
// interfaces. The session code is written against these alone, so its
// timelines run on fake clocks and scripted desktops in tests.

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

#include "capture_backend/backend_ports.h"
#include "capture_backend/capture_error.h"
#include "capture_backend/frame_grab.h"
#include "capture_backend/target_geometry.h"
#include "capture_backend/ui_element.h"
#include "capture_folder/clock.h"
#include "capture_records/capture_command_error.h"
#include "capture_records/enums.h"
#include "capture_records/session.h"
#include "json/writer.h"
#include "platform/file_system.h"
#include "platform/window_system.h"

namespace larkpin::smart_capture {

using capture_backend::CanvasPoint;
using capture_backend::CanvasSize;
using capture_backend::CaptureBackend;
using capture_backend::CapturedFrame;
using capture_backend::CaptureError;
using capture_backend::ElementProbe;
using capture_backend::FloatRect;
using capture_backend::InputEvent;
using capture_backend::InputMonitorStarter;
using capture_backend::ResolvedTarget;
using capture_backend::RunningInputMonitor;
using capture_backend::TargetGeometry;
using capture_backend::UiElement;
using capture_records::NativeStepType;
using capture_records::SessionSnapshot;
using capture_records::SessionStatus;
using capture_records::TargetKind;

// The application around a session: where captures go and how a changed
// session is shown.
class SessionHost {
 public:
  virtual ~SessionHost() = default;
  // The effective capture root, or the settings' error text.
  virtual std::expected<std::filesystem::path, std::string> effective_capture_root() = 0;
  // Tray status, then "smart-capture-updated" with the snapshot; failures
  // of either are dropped.
  virtual void publish(const SessionSnapshot& snapshot) = 0;
};

}  // namespace larkpin::smart_capture
