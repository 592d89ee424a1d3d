/*
 * Answers the capture session's questions about windows, monitors, frames and input by passing
 * them to the free functions of capture_backend. Most methods add only the desktop facilities the
 * adapter holds, or the window part of them, and hand the result back unchanged. The work done
 * here is at the edges: a PNG is encoded and then written to a sink, the process's own id is
 * supplied to the element check, and a started input monitor is wrapped so that it can be closed
 * through the session's interface.
 */
#include "smart_capture/backend_adapter/backend_services.h"

#include <utility>

#include "capture_backend/input_monitor.h"
#include "capture_backend/masking.h"
#include "capture_backend/png_encoder.h"
#include "capture_backend/ui_element.h"
#include "capture_backend/window_lookup.h"

namespace larkpin::smart_capture {

namespace cb = capture_backend;

std::optional<platform::WindowHandle> BackendCapture::parse_window_id(std::string_view text) {
  return cb::parse_window_id(desktop_.windows, text);
}
std::optional<platform::WindowHandle> BackendCapture::first_capturable_window() {
  return cb::first_capturable_window(desktop_);
}
std::optional<platform::ScreenRect> BackendCapture::window_bounds(platform::WindowHandle window) {
  return cb::window_bounds(desktop_.windows, window);
}
std::optional<std::uint32_t> BackendCapture::window_process_id(platform::WindowHandle window) {
  return cb::window_process_id(desktop_.windows, window);
}
std::optional<platform::MonitorHandle> BackendCapture::display_target_monitor() {
  return cb::display_target_monitor(desktop_.windows);
}
std::optional<platform::ScreenRect> BackendCapture::monitor_bounds(platform::MonitorHandle monitor) {
  return cb::monitor_bounds(desktop_.windows, monitor);
}
std::expected<CanvasSize, CaptureError> BackendCapture::fit_canvas_size(std::uint32_t width, std::uint32_t height) {
  return cb::fit_canvas_size(width, height);
}
std::expected<TargetGeometry, CaptureError> BackendCapture::target_canvas_transform(const ResolvedTarget& target) {
  return cb::target_canvas_transform(desktop_.windows, target);
}
bool BackendCapture::target_contains_point(const ResolvedTarget& target, double x, double y) {
  return cb::target_contains_point(desktop_.windows, target, x, y);
}
std::expected<CanvasPoint, CaptureError> BackendCapture::map_point_to_canvas(const ResolvedTarget& target, double x,
                                                                             double y) {
  return cb::map_point_to_canvas(desktop_.windows, target, x, y);
}
std::expected<CapturedFrame, CaptureError> BackendCapture::grab_target_frame(const ResolvedTarget& target) {
  return cb::grab_target_frame(desktop_, target);
}
// The frame is handed on by mutable reference, so masking has to come before encode_png, which
// writes whatever pixels the frame holds at that moment.
std::size_t BackendCapture::mask_sensitive_elements(CapturedFrame& frame, std::span<const UiElement> elements) {
  return cb::mask_sensitive_elements(frame, elements);
}
// Builds the whole PNG in memory first, so the sink receives nothing when encoding fails. Both
// kinds of failure leave as plain text.
std::expected<void, std::string> BackendCapture::encode_png(const CapturedFrame& frame, json::Sink& sink) {
  auto png = cb::encode_png_rgba(frame.pixels, frame.canvas_width, frame.canvas_height);
  if (!png) return std::unexpected(std::move(png.error()));
  auto written = sink.write_all(std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
  if (!written) return std::unexpected(written.error().text());
  return {};
}

// Each call tries to create a client and drops it at once, so the answer holds for this moment
// only and nothing is kept for later use.
bool BackendElementProbe::available() { return accessibility_.create_client() != nullptr; }

bool BackendElementProbe::element_belongs_to_target(const ResolvedTarget& target,
                                                    const std::optional<UiElement>& element) {
  return cb::element_belongs_to_target(target, element, processes_.current_process_id());
}

namespace {

// Owns one running monitor; monitor_ is engaged from construction until the first close().
class BackendMonitor final : public RunningInputMonitor {
 public:
  explicit BackendMonitor(cb::InputMonitor monitor) : monitor_(std::move(monitor)) {}
  void close() override {
    // Closing consumes the monitor, hence the move. The reset then empties the optional, so a
    // second close() finds nothing and does nothing.
    if (monitor_) std::move(*monitor_).close();
    monitor_.reset();
  }

 private:
  std::optional<cb::InputMonitor> monitor_;
};

}  // namespace

std::expected<std::unique_ptr<RunningInputMonitor>, CaptureError> BackendInputMonitorStarter::start(
    std::function<void(const InputEvent&)> callback) {
  // The closure owns the callback, which therefore lives as long as the monitor keeps the closure.
  // Each backend event is copied field by field into the session's own event type, in that type's
  // declaration order.
  auto monitor = cb::InputMonitor::start(source_, [callback = std::move(callback)](const cb::InputEvent& e) {
    callback(InputEvent{e.timestamp_ms, e.kind, e.x, e.y, e.enter, e.special_key});
  });
  if (!monitor) return std::unexpected(std::move(monitor.error()));
  return std::make_unique<BackendMonitor>(std::move(*monitor));
}

}  // namespace larkpin::smart_capture
