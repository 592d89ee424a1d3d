#include "capture_backend/accessibility_probe.h"

#include "capture_backend/internal/numeric.h"

namespace larkpin::capture_backend {

namespace {

std::optional<std::uint32_t> known_process(std::uint32_t process_id) {
  if (process_id == 0) return std::nullopt;
  return process_id;
}

}  // namespace

AccessibilityProbe::AccessibilityProbe(platform::Accessibility& accessibility, platform::WindowSystem& windows)
    : accessibility_(accessibility), windows_(windows) {}

AccessibilityProbe::~AccessibilityProbe() = default;

platform::AutomationClient* AccessibilityProbe::thread_client() {
  ThreadSlot* slot;
  {
    std::lock_guard lock(slots_mutex_);
    slot = &slots_[std::this_thread::get_id()];
  }
  // Only this thread touches its own slot, so the rest runs unlocked.
  if (!slot->attempted) {
    slot->attempted = true;
    slot->client = accessibility_.create_client();
  }
  return slot->client.get();
}

std::optional<UiElement> AccessibilityProbe::uia_focused_element() {
  auto* client = thread_client();
  if (client == nullptr) return std::nullopt;
  auto facts = client->focused_element();
  if (!facts) return std::nullopt;
  return describe_element(*facts);
}

std::optional<UiElement> AccessibilityProbe::uia_element_at_point(std::int32_t x, std::int32_t y) {
  auto* client = thread_client();
  if (client == nullptr) return std::nullopt;
  auto facts = client->element_at(x, y);
  if (!facts) return std::nullopt;
  return describe_element(*facts);
}

std::optional<UiElement> AccessibilityProbe::element_at_point(double x, double y) {
  const std::int32_t px = internal::round_i32(x);
  const std::int32_t py = internal::round_i32(y);
  const platform::ScreenPoint point{static_cast<double>(px), static_cast<double>(py)};
  std::optional<std::uint32_t> window_process;
  if (auto window = windows_.top_level_window_at(point)) {
    window_process = known_process(windows_.window_process_id(*window));
  }
  auto element = uia_element_at_point(px, py);
  if (element) {
    if (window_process) element->process_id = window_process;
    return element;
  }
  // The point is always on something: a top-level window, or the desktop
  // itself, which on X11 is the root window and no top-level one.
  const auto window = windows_.top_level_window_at(point);
  return bare_element_at(window, window ? known_process(windows_.window_process_id(*window)) : std::nullopt);
}

std::optional<UiElement> AccessibilityProbe::focused_element() {
  const auto foreground = windows_.foreground_window();
  std::optional<std::uint32_t> foreground_process;
  if (foreground) foreground_process = known_process(windows_.window_process_id(*foreground));
  auto element = uia_focused_element();
  if (element) {
    if (foreground_process) element->process_id = foreground_process;
    return element;
  }
  // The foreground window is a top-level window already: its own process is
  // its root window's.
  if (foreground) return bare_element(foreground_process);
  return std::nullopt;
}

}  // namespace larkpin::capture_backend
