#pragma once
// A scripted desktop for the capture back-end's tests: top-level windows in
// z-order with their facts, rectangles and pixels, monitors, processes, an
// accessibility tree with a focus, and desktop-wide input notifications fed
// by the test. Every answer comes from the script, so the logic above
// the platform layer is tested deterministically.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/accessibility.h"
#include "platform/frame_source.h"
#include "platform/input_source.h"
#include "platform/process_info.h"
#include "platform/window_system.h"

namespace larkpin::fakes {

// A pixel as B, G, R bytes (the unused fourth byte is written as 0).
struct Bgr {
  std::uint8_t b = 0;
  std::uint8_t g = 0;
  std::uint8_t r = 0;
  bool operator==(const Bgr&) const = default;
};

// What a window draws at a point relative to its bounds' top-left corner.
using WindowPainter = std::function<Bgr(std::int32_t x, std::int32_t y)>;

struct FakeWindow {
  platform::WindowHandle handle;
  platform::WindowFacts facts;
  platform::WindowRects rects;
  // Drawn over the window's bounds (frame bounds when non-empty, else the
  // window rectangle). Solid grey when empty.
  WindowPainter painter;
  bool refuses_to_render = false;
};

struct FakeMonitor {
  platform::MonitorHandle handle;
  platform::ScreenRect rect;
  bool primary = false;
  bool queryable = true;
};

// A convenient visible, titled, normal window of another process.
FakeWindow normal_window(std::int64_t handle, std::string title, platform::ScreenRect rect,
                         std::uint32_t process_id = 4242);

class FakeDesktop final : public platform::WindowSystem,
                          public platform::FrameSource,
                          public platform::ProcessInfo {
 public:
  // Windows in z-order, topmost first.
  std::vector<FakeWindow> windows;
  std::optional<platform::WindowHandle> foreground;
  std::vector<FakeMonitor> monitors;
  std::uint32_t own_process_id = 1000;
  std::map<std::uint32_t, std::string> image_paths;
  Bgr desktop_background{30, 20, 10};
  // Failures to report instead of pixels.
  std::optional<platform::GrabFailure> display_failure;
  std::optional<platform::GrabFailure> window_failure;
  // The areas asked for, in order.
  std::vector<platform::ScreenRect> display_grabs;
  std::vector<std::pair<platform::WindowHandle, platform::ScreenRect>> window_renders;
  // How often each question was asked.
  int facts_queries = 0;
  int rects_queries = 0;

  FakeWindow* find(platform::WindowHandle handle);
  void close_window(platform::WindowHandle handle);

  // platform::WindowSystem
  std::vector<platform::WindowHandle> top_level_windows() override;
  bool window_exists(platform::WindowHandle window) override;
  std::optional<platform::WindowFacts> window_facts(platform::WindowHandle window) override;
  std::optional<platform::WindowRects> window_rects(platform::WindowHandle window) override;
  std::uint32_t window_process_id(platform::WindowHandle window) override;
  std::optional<platform::WindowHandle> foreground_window() override;
  std::optional<platform::WindowHandle> window_below(platform::WindowHandle window) override;
  std::optional<platform::WindowHandle> top_level_window_at(platform::ScreenPoint point) override;
  std::optional<platform::MonitorHandle> monitor_at(platform::ScreenPoint point) override;
  std::optional<platform::MonitorHandle> primary_monitor() override;
  std::optional<platform::ScreenRect> monitor_rect(platform::MonitorHandle monitor) override;
  platform::DisplayServer display_server() override { return platform::DisplayServer::X11; }

  // platform::FrameSource
  std::expected<platform::BgrxImage, platform::GrabFailure> grab_display(platform::ScreenRect area) override;
  std::expected<platform::BgrxImage, platform::GrabFailure> render_window(platform::WindowHandle window,
                                                                          platform::ScreenRect area) override;

  // platform::ProcessInfo
  std::uint32_t current_process_id() override { return own_process_id; }
  std::optional<std::string> image_path(std::uint32_t process_id) override;

  // What the screen shows at a point: the topmost visible, non-minimized
  // window's pixel, else the background.
  Bgr screen_pixel(std::int32_t x, std::int32_t y);
};

// One element of the scripted accessibility tree. Elements are hit-tested
// in list order (the first one whose hit area holds the point wins).
struct FakeElement {
  platform::AccessibleElementFacts facts;
  // Where the element answers a point query; its reported bounding
  // rectangle by default.
  std::optional<platform::ScreenRect> hit_area;
};

class FakeAccessibility final : public platform::Accessibility {
 public:
  std::vector<FakeElement> elements;
  std::optional<std::size_t> focused;  // index into elements
  bool service_reachable = true;
  // Queries answer nothing (the service is there but the call fails).
  bool queries_fail = false;

  std::unique_ptr<platform::AutomationClient> create_client() override;
  int clients_created() const;

 private:
  friend class FakeAutomationClient;
  mutable std::mutex mutex_;
  int clients_created_ = 0;
};

// Desktop-wide notifications fed by the test; a hook thread pumps them.
class FakeInputSource final : public platform::InputSource {
 public:
  bool mouse_hook_available = true;
  bool keyboard_hook_available = true;

  std::unique_ptr<platform::InputHooks> install_hooks(platform::InputHookHandler& handler) override;

  // Queued for the pumping hook thread (dropped when no hooks pump).
  void send(const platform::MouseNotification& notification);
  void send(const platform::KeyNotification& notification);
  // Blocks until every sent notification has been handed to the handler.
  void wait_until_delivered();

  // "install mouse", "install keyboard", "remove mouse", "remove keyboard",
  // "quit" in the order they happened.
  std::vector<std::string> log() const;
  int installs() const;

 private:
  friend class FakeInputHooks;
  using Notification = std::variant<platform::MouseNotification, platform::KeyNotification>;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Notification> queue_;
  std::vector<std::string> log_;
  bool pumping_ = false;
  bool quit_ = false;
  int installs_ = 0;
  std::uint64_t sent_ = 0;
  std::uint64_t delivered_ = 0;
};

}  // namespace larkpin::fakes
