#pragma once
// The window lookups of target selection: the eligibility rule,
// window ids, the first capturable window from the foreground down, and the
// bounds, process and pixel size of windows and monitors. Nothing here
// reports an error; a failed lookup gives nothing.

#include <cstdint>
#include <optional>
#include <string_view>

#include "capture_backend/capture_desktop.h"
#include "capture_backend/target_geometry.h"

namespace larkpin::capture_backend {

// How many windows first_capturable_window tests before it gives up.
inline constexpr int kFirstCapturableWindowLimit = 200;

// The eight tests in order; the first failing one rejects.
bool is_capturable_window(platform::WindowSystem& windows, platform::WindowHandle window,
                          std::uint32_t own_process_id);

// A signed 64-bit decimal, one optional sign, nothing else; the window must
// exist (it need not be capturable).
std::optional<platform::WindowHandle> parse_window_id(platform::WindowSystem& windows, std::string_view text);

// The window's id as the web interface knows it.
std::string window_id_text(platform::WindowHandle window);

// From the foreground window down the z-order, at most 200 windows.
std::optional<platform::WindowHandle> first_capturable_window(const CaptureDesktop& desktop);

// The visible frame when non-empty, else the window rectangle when non-empty.
std::optional<platform::ScreenRect> window_bounds(platform::WindowSystem& windows, platform::WindowHandle window);
std::optional<platform::ScreenRect> monitor_bounds(platform::WindowSystem& windows, platform::MonitorHandle monitor);
// Empty when the platform reports 0.
std::optional<std::uint32_t> window_process_id(platform::WindowSystem& windows, platform::WindowHandle window);
// Width and height, each at least 1.
CanvasSize rect_pixel_size(const platform::ScreenRect& rect);

// The monitor of a display target: the one holding the screen point (0, 0),
// else the primary monitor.
std::optional<platform::MonitorHandle> display_target_monitor(platform::WindowSystem& windows);

}  // namespace larkpin::capture_backend
