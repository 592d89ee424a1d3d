/*
 * Binds the three session interfaces to the platform: pictures and geometry, the element probe,
 * and the input monitor. The classes hold references to the platform facilities and own none of
 * them, so those must outlive every object made here. The capture class keeps nothing from one
 * call to the next, while the probe class keeps the automation clients of the threads that ask it.
 */
#pragma once
// The back-end's session interfaces over the platform facilities chosen at
// start-up.

#include "capture_backend/accessibility_probe.h"
#include "capture_backend/backend_ports.h"
#include "capture_backend/capture_desktop.h"
#include "platform/accessibility.h"
#include "platform/input_source.h"
#include "platform/process_info.h"

namespace larkpin::capture_backend {

class DesktopCaptureBackend final : public CaptureBackend {
 public:
  // The desktop is a struct of references, so the copy works on the same facilities as the
  // original.
  explicit DesktopCaptureBackend(CaptureDesktop desktop) : desktop_(desktop) {}

  std::optional<platform::WindowHandle> parse_window_id(std::string_view text) override;
  std::optional<platform::WindowHandle> first_capturable_window() override;
  std::optional<platform::ScreenRect> window_bounds(platform::WindowHandle window) override;
  std::optional<std::uint32_t> window_process_id(platform::WindowHandle window) override;
  std::optional<platform::MonitorHandle> display_target_monitor() override;
  std::optional<platform::ScreenRect> monitor_bounds(platform::MonitorHandle monitor) override;
  std::expected<CanvasSize, CaptureError> fit_canvas_size(std::uint32_t width, std::uint32_t height) override;
  std::expected<TargetGeometry, CaptureError> target_canvas_transform(const ResolvedTarget& target) override;
  bool target_contains_point(const ResolvedTarget& target, double x, double y) override;
  std::expected<CanvasPoint, CaptureError> map_point_to_canvas(const ResolvedTarget& target, double x,
                                                               double y) override;
  std::expected<CapturedFrame, CaptureError> grab_target_frame(const ResolvedTarget& target) override;
  // Replaces the interface's plain grab with one that is offered the previous frame's pixel
  // buffer.
  std::expected<CapturedFrame, CaptureError> grab_next_frame(const ResolvedTarget& target,
                                                             CapturedFrame&& previous) override;
  std::size_t mask_sensitive_elements(CapturedFrame& frame, std::span<const UiElement> elements) override;
  std::expected<void, std::string> encode_png(const CapturedFrame& frame, json::Sink& sink) override;

 private:
  CaptureDesktop desktop_;
};

class DesktopElementProbe final : public ElementProbe {
 public:
  // The accessibility facility is used twice: directly by available(), and through the probe for
  // the queries. The window system goes to the probe alone, for its fallbacks.
  DesktopElementProbe(platform::Accessibility& accessibility, platform::WindowSystem& windows,
                      platform::ProcessInfo& processes)
      : accessibility_(accessibility), processes_(processes), probe_(accessibility, windows) {}

  // Speaks for the accessibility service only; when it is false, the two queries below can still
  // answer with window-based elements.
  bool available() override;
  std::optional<UiElement> focused_element() override { return probe_.focused_element(); }
  std::optional<UiElement> element_at_point(double x, double y) override { return probe_.element_at_point(x, y); }
  bool element_belongs_to_target(const ResolvedTarget& target, const std::optional<UiElement>& element) override;

 private:
  platform::Accessibility& accessibility_;
  platform::ProcessInfo& processes_;
  // Makes this class uncopyable, since the probe is. Its clients last until this object is
  // destroyed.
  AccessibilityProbe probe_;
};

class DesktopInputMonitorStarter final : public InputMonitorStarter {
 public:
  explicit DesktopInputMonitorStarter(platform::InputSource& source) : source_(source) {}
  std::expected<std::unique_ptr<RunningInputMonitor>, CaptureError> start(
      std::function<void(const InputEvent&)> callback) override;

 private:
  // Nothing is remembered about a started monitor; closing or destroying it is up to the caller of
  // start.
  platform::InputSource& source_;
};

}  // namespace larkpin::capture_backend
