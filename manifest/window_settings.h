#pragma once
// The main window as the shell creates it at start-up, and the plug-in
// settings that travel with it. Sizes are logical pixels.

#include <optional>
#include <string>
#include <vector>

#include "json/value.h"

namespace larkpin::manifest {

struct WindowSettings {
  std::string label = "main";
  bool create_at_start = true;
  std::string url = "index.html";  // within the application's own assets
  bool drag_drop_enabled = true;
  bool center = true;
  std::optional<double> x, y;
  double width = 1040;
  double height = 780;
  std::optional<double> min_width = 720;
  std::optional<double> min_height = 640;
  std::optional<double> max_width, max_height;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  std::string title = "Larkpin Desktop";
  bool fullscreen = false;
  bool focus = true, focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_top = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool use_https_scheme = false;  // own schemes are served over plain HTTP
  bool autofill = true;
  // Every other setting of the shell stays at its default.
};

// Facility name → its settings as a JSON value.
struct PluginSetting {
  std::string name;
  json::Value settings;
};

WindowSettings main_window_settings();
std::vector<PluginSetting> plugin_settings();

}  // namespace larkpin::manifest
