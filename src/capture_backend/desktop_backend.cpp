/*
 * Carries the session interfaces over to the back-end's free functions, handing each the part of
 * the desktop it needs: the window system alone for lookups and geometry, the whole desktop for
 * grabbing frames. A little work is done here as well: an encoded picture is passed on to a sink,
 * and a started input monitor is wrapped so that a session can close it through the interface.
 */
#include "capture_backend/desktop_backend.h"

#include <utility>

#include "capture_backend/input_monitor.h"
#include "capture_backend/masking.h"
#include "capture_backend/png_encoder.h"
#include "capture_backend/window_lookup.h"

namespace larkpin::capture_backend {

std::optional<platform::WindowHandle> DesktopCaptureBackend::parse_window_id(std::string_view text) {
  // The qualifier is needed in these forwarders: inside the class the member's name hides the free
  // function of the same name.
  return capture_backend::parse_window_id(desktop_.windows, text);
}
std::optional<platform::WindowHandle> DesktopCaptureBackend::first_capturable_window() {
  return capture_backend::first_capturable_window(desktop_);
}
std::optional<platform::ScreenRect> DesktopCaptureBackend::window_bounds(platform::WindowHandle window) {
  return capture_backend::window_bounds(desktop_.windows, window);
}
std::optional<std::uint32_t> DesktopCaptureBackend::window_process_id(platform::WindowHandle window) {
  return capture_backend::window_process_id(desktop_.windows, window);
}
std::optional<platform::MonitorHandle> DesktopCaptureBackend::display_target_monitor() {
  return capture_backend::display_target_monitor(desktop_.windows);
}
std::optional<platform::ScreenRect> DesktopCaptureBackend::monitor_bounds(platform::MonitorHandle monitor) {
  return capture_backend::monitor_bounds(desktop_.windows, monitor);
}
std::expected<CanvasSize, CaptureError> DesktopCaptureBackend::fit_canvas_size(std::uint32_t width,
                                                                               std::uint32_t height) {
  // Member and free function take the same arguments here, so without the qualifier this would
  // compile and call itself without end. The same holds for mask_sensitive_elements.
  return capture_backend::fit_canvas_size(width, height);
}
std::expected<TargetGeometry, CaptureError> DesktopCaptureBackend::target_canvas_transform(
    const ResolvedTarget& target) {
  return capture_backend::target_canvas_transform(desktop_.windows, target);
}
bool DesktopCaptureBackend::target_contains_point(const ResolvedTarget& target, double x, double y) {
  return capture_backend::target_contains_point(desktop_.windows, target, x, y);
}
std::expected<CanvasPoint, CaptureError> DesktopCaptureBackend::map_point_to_canvas(const ResolvedTarget& target,
                                                                                    double x, double y) {
  return capture_backend::map_point_to_canvas(desktop_.windows, target, x, y);
}
std::expected<CapturedFrame, CaptureError> DesktopCaptureBackend::grab_target_frame(const ResolvedTarget& target) {
  return capture_backend::grab_target_frame(desktop_, target);
}
std::expected<CapturedFrame, CaptureError> DesktopCaptureBackend::grab_next_frame(const ResolvedTarget& target,
                                                                                  CapturedFrame&& previous) {
  // Only the pixel memory of the previous frame is handed on, not its canvas size. The caller must
  // not count on those pixels afterwards, whether the grab succeeds or fails.
  return capture_backend::grab_target_frame(desktop_, target, std::move(previous.pixels));
}
std::size_t DesktopCaptureBackend::mask_sensitive_elements(CapturedFrame& frame, std::span<const UiElement> elements) {
  return capture_backend::mask_sensitive_elements(frame, elements);
}
std::expected<void, std::string> DesktopCaptureBackend::encode_png(const CapturedFrame& frame, json::Sink& sink) {
  // The whole file is encoded in memory first, so an encoder failure leaves the sink without a
  // single byte.
  auto png = encode_png_rgba(frame.pixels, frame.canvas_width, frame.canvas_height);
  if (!png) return std::unexpected(std::move(png.error()));
  // The view points into png's buffer, which stays alive until this function returns.
  auto written = sink.write_all(std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
  if (!written) return std::unexpected(written.error().text());
  return {};
}

// Makes a client just for the test and drops it at once. The answer is therefore fresh on each
// call and apart from the probe's own clients: a thread whose first attempt failed stays without
// one even if this later gives true.
bool DesktopElementProbe::available() { return accessibility_.create_client() != nullptr; }

bool DesktopElementProbe::element_belongs_to_target(const ResolvedTarget& target,
                                                    const std::optional<UiElement>& element) {
  return capture_backend::element_belongs_to_target(target, element, processes_.current_process_id());
}

namespace {

class DesktopRunningMonitor final : public RunningInputMonitor {
 public:
  explicit DesktopRunningMonitor(InputMonitor monitor) : monitor_(std::move(monitor)) {}
  void close() override {
    // Closing uses the monitor up, as it is called on an rvalue. Emptying the optional afterwards
    // makes a second close() do nothing.
    if (monitor_) std::move(*monitor_).close();
    monitor_.reset();
  }

 private:
  std::optional<InputMonitor> monitor_;
};

}  // namespace

std::expected<std::unique_ptr<RunningInputMonitor>, CaptureError> DesktopInputMonitorStarter::start(
    std::function<void(const InputEvent&)> callback) {
  auto monitor = InputMonitor::start(source_, std::move(callback));
  if (!monitor) return std::unexpected(std::move(monitor.error()));
  // The monitor moves into the wrapper, so the caller's pointer is its only owner, and a
  // successful result is never a null pointer.
  return std::make_unique<DesktopRunningMonitor>(std::move(*monitor));
}

}  // namespace larkpin::capture_backend
