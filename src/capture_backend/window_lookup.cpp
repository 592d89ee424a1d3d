/*
 * Decides which windows can be captured, turns window ids to text and back, and measures windows
 * and monitors. The eligibility rule and the bounds lookup share one notion of a usable rectangle,
 * and the search for a first window applies that same rule down the z-order. Each call asks the
 * window system afresh, so an answer can be outdated as soon as the window moves or closes.
 */
#include "capture_backend/window_lookup.h"

#include <algorithm>
#include <limits>
#include <string>

namespace larkpin::capture_backend {

namespace {

// A rectangle with swapped edges counts as empty too.
bool is_non_empty(const platform::ScreenRect& r) { return r.left < r.right && r.top < r.bottom; }

// Subtracted in 64 bits because two 32-bit coordinates can lie up to 4294967295 apart, which
// overflows a signed 32-bit result.
std::int64_t span(std::int32_t low, std::int32_t high) { return std::int64_t{high} - low; }

// An empty or inverted side becomes 1, so callers never get a zero dimension.
std::uint32_t side_at_least_one(std::int64_t side) {
  if (side < 1) return 1;
  if (side > std::numeric_limits<std::uint32_t>::max()) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(side);
}

}  // namespace

bool is_capturable_window(platform::WindowSystem& windows, platform::WindowHandle window,
                          std::uint32_t own_process_id) {
  // 1. the window exists (its facts can be read)
  const auto facts = windows.window_facts(window);
  if (!facts) return false;
  // 2. visible, 3. not minimized, 4. titled, 5. not a tool window
  if (!facts->visible) return false;
  if (facts->minimized) return false;
  if (facts->title.empty()) return false;
  if (facts->tool_window) return false;
  // 6. not cloaked; an unanswered question (no cloaking on the platform)
  // does not reject, like a failing DWM query.
  if (facts->cloaked.value_or(false)) return false;
  // 7. not ours; an unknown owner does not reject
  if (facts->process_id != 0 && facts->process_id == own_process_id) return false;
  // 8. at least 2 × 2 pixels
  const auto bounds = window_bounds(windows, window);
  // Bounds take a second query, made only after the checks on the facts have passed.
  if (!bounds) return false;
  return span(bounds->left, bounds->right) > 1 && span(bounds->top, bounds->bottom) > 1;
}

std::optional<platform::WindowHandle> parse_window_id(platform::WindowSystem& windows, std::string_view text) {
  // A lone sign must be refused here, as the loop would find no digits and yield handle 0.
  if (text.empty() || text == "+" || text == "-") return std::nullopt;
  bool negative = false;
  std::size_t k = 0;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    k = 1;
  }
  // Accumulated as a negative number so that the minimum fits.
  std::int64_t value = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (; k < text.size(); ++k) {
    const char c = text[k];
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // Both checks run before the step they protect, as signed overflow is undefined. With the
    // value at -922337203685477580, a next digit 8 lands exactly on the minimum and passes, while
    // 9 is refused by the second check.
    if (value < kMin / 10) return std::nullopt;
    value *= 10;
    if (value < kMin + digit) return std::nullopt;
    value -= digit;
  }
  if (!negative) {
    // The minimum has no positive counterpart, so 9223372036854775808 is accepted only with a
    // minus sign.
    if (value == kMin) return std::nullopt;
    value = -value;
  }
  const platform::WindowHandle handle{value};
  // Only existence is tested; a window that is hidden or minimized still parses.
  if (!windows.window_exists(handle)) return std::nullopt;
  return handle;
}

// Writes plain decimal, with a minus sign for negative values, which parse_window_id reads back to
// the same handle.
std::string window_id_text(platform::WindowHandle window) { return std::to_string(window.value); }

std::optional<platform::WindowHandle> first_capturable_window(const CaptureDesktop& desktop) {
  const std::uint32_t own = desktop.processes.current_process_id();
  auto window = desktop.windows.foreground_window();
  // Rejected windows count towards the limit too, so the walk ends even if the z-order keeps
  // changing under it.
  for (int tested = 0; window && tested < kFirstCapturableWindowLimit; ++tested) {
    if (is_capturable_window(desktop.windows, *window, own)) return window;
    window = desktop.windows.window_below(*window);
  }
  return std::nullopt;
}

std::optional<platform::ScreenRect> window_bounds(platform::WindowSystem& windows, platform::WindowHandle window) {
  const auto rects = windows.window_rects(window);
  if (!rects) return std::nullopt;
  // An empty frame rectangle is treated like a missing one and falls through to the window
  // rectangle, so any result has a positive width and height.
  if (rects->frame_bounds && is_non_empty(*rects->frame_bounds)) return rects->frame_bounds;
  if (rects->window_rect && is_non_empty(*rects->window_rect)) return rects->window_rect;
  return std::nullopt;
}

std::optional<platform::ScreenRect> monitor_bounds(platform::WindowSystem& windows, platform::MonitorHandle monitor) {
  return windows.monitor_rect(monitor);
}

std::optional<std::uint32_t> window_process_id(platform::WindowSystem& windows, platform::WindowHandle window) {
  const std::uint32_t pid = windows.window_process_id(window);
  // Id 0 means the owner is unknown and must not pass as a real process.
  if (pid == 0) return std::nullopt;
  return pid;
}

CanvasSize rect_pixel_size(const platform::ScreenRect& rect) {
  return CanvasSize{side_at_least_one(span(rect.left, rect.right)), side_at_least_one(span(rect.top, rect.bottom))};
}

std::optional<platform::MonitorHandle> display_target_monitor(platform::WindowSystem& windows) {
  // The monitor covering the desktop origin comes first; the primary one is asked for only when no
  // monitor lies there.
  if (auto monitor = windows.monitor_at(platform::ScreenPoint{0, 0})) return monitor;
  return windows.primary_monitor();
}

}  // namespace larkpin::capture_backend
