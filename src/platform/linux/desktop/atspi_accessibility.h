#pragma once
// The accessibility tree over AT-SPI. The queries are answered by the probe
// process larkpin-atspi-probe (see its source for why libatspi cannot run in
// the GTK program itself), started on the first client and shared by all of
// them, one query at a time. The window system tells the probe which
// application owns the window at a point or in front.
//
// Roles are reported as UI Automation control type ids, password fields by
// their role ("password text"); an element's automation id is its
// accessible id.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/accessibility.h"
#include "platform/window_system.h"

namespace larkpin::platform::linux_desktop {

struct AtspiProbeOptions {
  // Empty: larkpin-atspi-probe beside the running program.
  std::string probe_path;
  // Added to the probe's environment (the session bus, the display).
  std::vector<std::pair<std::string, std::string>> environment;
  // How long one answer may take before the probe is given up.
  std::chrono::milliseconds answer_timeout{5000};
};

class AtspiAccessibility final : public Accessibility {
 public:
  using Options = AtspiProbeOptions;

  // The window system must be usable from any thread.
  explicit AtspiAccessibility(WindowSystem& windows, Options options = {});
  ~AtspiAccessibility() override;

  // Null when the probe cannot be started or cannot reach the bus.
  std::unique_ptr<AutomationClient> create_client() override;

  class ProbeProcess;

 private:
  WindowSystem& windows_;
  Options options_;
  std::mutex mutex_;
  std::shared_ptr<ProbeProcess> probe_;
};

}  // namespace larkpin::platform::linux_desktop
