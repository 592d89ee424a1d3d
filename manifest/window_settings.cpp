#include "manifest/window_settings.h"

namespace larkpin::manifest {

WindowSettings main_window_settings() { return WindowSettings{}; }

std::vector<PluginSetting> plugin_settings() {
  // Built from the inside out: ["larkpin"] under schemes, under desktop.
  json::Value schemes(json::Array{json::Value("larkpin")});
  json::Value desktop = json::Value::empty_object();
  desktop.insert_sorted("schemes", std::move(schemes));
  json::Value settings = json::Value::empty_object();
  settings.insert_sorted("desktop", std::move(desktop));
  return {PluginSetting{"deep-link", std::move(settings)}};
}

}  // namespace larkpin::manifest
