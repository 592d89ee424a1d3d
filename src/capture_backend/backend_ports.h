#pragma once
// What a capture session asks of the back-end, as small interfaces: the
// window lookups, geometry, frames, masking and PNG encoding; the element
// probe; the input monitor. Sessions are written against these alone, so
// their timelines run on scripted desktops in tests; start-up hands in the
// implementations of desktop_backend.h.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "capture_backend/capture_error.h"
#include "capture_backend/frame_grab.h"
#include "capture_backend/input_event.h"
#include "capture_backend/target_geometry.h"
#include "capture_backend/ui_element.h"
#include "json/writer.h"
#include "platform/window_system.h"

namespace larkpin::capture_backend {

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
  // The next picture of a series (a recorder's), made in the memory of the
  // previous one, which the caller is done with: no frame-sized buffer is
  // made and zero-filled per picture. By default a plain grab.
  virtual std::expected<CapturedFrame, CaptureError> grab_next_frame(const ResolvedTarget& target,
                                                                     CapturedFrame&& previous) {
    (void)previous;
    return grab_target_frame(target);
  }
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

}  // namespace larkpin::capture_backend
