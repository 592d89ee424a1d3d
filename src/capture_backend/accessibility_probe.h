#pragma once
// The element probe: the element with the keyboard focus and
// the element under a screen point, with window-based fallbacks.
//
// Each thread that probes gets its own automation client on its first probe;
// when the client cannot be made, that thread never tries again and gets only
// the window-based elements. The table of clients is the one shared thing;
// its lock is held only to find a thread's slot, never across a query.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "capture_backend/ui_element.h"
#include "platform/accessibility.h"
#include "platform/window_system.h"

namespace larkpin::capture_backend {

class AccessibilityProbe {
 public:
  AccessibilityProbe(platform::Accessibility& accessibility, platform::WindowSystem& windows);
  ~AccessibilityProbe();
  AccessibilityProbe(const AccessibilityProbe&) = delete;
  AccessibilityProbe& operator=(const AccessibilityProbe&) = delete;

  std::optional<UiElement> focused_element();
  std::optional<UiElement> element_at_point(double x, double y);

  // The plain queries on the calling thread's client.
  std::optional<UiElement> uia_focused_element();
  std::optional<UiElement> uia_element_at_point(std::int32_t x, std::int32_t y);

 private:
  struct ThreadSlot {
    bool attempted = false;
    std::unique_ptr<platform::AutomationClient> client;
  };
  // The calling thread's client, made on first use; null when it failed.
  platform::AutomationClient* thread_client();

  platform::Accessibility& accessibility_;
  platform::WindowSystem& windows_;
  std::mutex slots_mutex_;
  std::map<std::thread::id, ThreadSlot> slots_;
};

}  // namespace larkpin::capture_backend
