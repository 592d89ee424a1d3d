#pragma once
// What a desktop capture session needs of the capture back-end, of the clock
// and of the application around it, as small interfaces. The session code is
// written against these alone, so its timelines run on fake clocks and
// scripted desktops in tests; start-up hands in the real back-end.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "capture_backend/capture_error.h"
#include "capture_backend/frame_grab.h"
#include "capture_backend/target_geometry.h"
#include "capture_backend/ui_element.h"
#include "capture_records/capture_command_error.h"
#include "capture_records/enums.h"
#include "capture_records/session.h"
#include "json/writer.h"
#include "platform/file_system.h"
#include "platform/window_system.h"

namespace larkpin::smart_capture {

using capture_backend::CanvasPoint;
using capture_backend::CanvasSize;
using capture_backend::CapturedFrame;
using capture_backend::CaptureError;
using capture_backend::FloatRect;
using capture_backend::ResolvedTarget;
using capture_backend::TargetGeometry;
using capture_backend::UiElement;
using capture_records::NativeStepType;
using capture_records::SessionSnapshot;
using capture_records::SessionStatus;
using capture_records::TargetKind;

// Monotonic time and sleeping, injectable so that the quiet windows, the
// settle loop and the asset spacing are tested without waiting.
class MonotonicClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~MonotonicClock() = default;
  virtual time_point now() = 0;
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

class SystemClock final : public MonotonicClock {
 public:
  time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::milliseconds duration) override;
};

// The window lookups, geometry, frames, masking and PNG encoding of the
// capture back-end, one call each, with the back-end's own meaning.
class CaptureBackend {
 public:
  virtual ~CaptureBackend() = default;

  // Target selection.
  virtual std::optional<platform::WindowHandle> parse_window_id(std::string_view text) = 0;
  virtual std::optional<platform::WindowHandle> first_capturable_window() = 0;
  virtual std::optional<platform::ScreenRect> window_bounds(platform::WindowHandle window) = 0;
  virtual std::optional<std::uint32_t> window_process_id(platform::WindowHandle window) = 0;
  virtual std::optional<platform::MonitorHandle> display_target_monitor() = 0;
  virtual std::optional<platform::ScreenRect> monitor_bounds(platform::MonitorHandle monitor) = 0;
  virtual std::expected<CanvasSize, CaptureError> fit_canvas_size(std::uint32_t width, std::uint32_t height) = 0;

  // The live geometry of a chosen target.
  virtual std::expected<TargetGeometry, CaptureError> target_canvas_transform(const ResolvedTarget& target) = 0;
  virtual bool target_contains_point(const ResolvedTarget& target, double x, double y) = 0;
  virtual std::expected<CanvasPoint, CaptureError> map_point_to_canvas(const ResolvedTarget& target, double x,
                                                                       double y) = 0;

  // Pictures.
  virtual std::expected<CapturedFrame, CaptureError> grab_target_frame(const ResolvedTarget& target) = 0;
  virtual std::size_t mask_sensitive_elements(CapturedFrame& frame, std::span<const UiElement> elements) = 0;
  // The frame's canvas pixels as a PNG file written into the sink; the error
  // is the encoder's display text.
  virtual std::expected<void, std::string> encode_png(const CapturedFrame& frame, json::Sink& sink) = 0;
};

// The accessibility probe, asked on the thread that uses the answer.
class ElementProbe {
 public:
  virtual ~ElementProbe() = default;
  // False when no connection to the accessibility service can be made: then
  // no element is ever known and nothing can be masked.
  virtual bool available() = 0;
  virtual std::optional<UiElement> focused_element() = 0;
  virtual std::optional<UiElement> element_at_point(double x, double y) = 0;
  // Whether an action on the element may be attributed to the target (an
  // element of this program's own process never is).
  virtual bool element_belongs_to_target(const ResolvedTarget& target, const std::optional<UiElement>& element) = 0;
};

// One mouse button press, wheel notch or key press of the desktop.
struct InputEvent {
  std::uint64_t timestamp_ms = 0;
  NativeStepType kind = NativeStepType::Click;  // click, input or scroll
  double x = 0;
  double y = 0;
  bool enter = false;
  bool special_key = false;  // Tab, Alt or Escape
  bool operator==(const InputEvent&) const = default;
};

class RunningInputMonitor {
 public:
  // Destroying a monitor that was not closed stops it the same way.
  virtual ~RunningInputMonitor() = default;
  virtual void close() = 0;
};

class InputMonitorStarter {
 public:
  virtual ~InputMonitorStarter() = default;
  // The callback runs on the monitor's own thread, once per event.
  virtual std::expected<std::unique_ptr<RunningInputMonitor>, CaptureError> start(
      std::function<void(const InputEvent&)> callback) = 0;
};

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
