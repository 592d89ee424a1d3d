#include "manifest/window_settings.h"

namespace larkpin::manifest {

WindowSettings main_window_settings() { return WindowSettings{}; }

BuildSettings build_settings() { return BuildSettings{"http://localhost:1420/", "../dist"}; }

BundleSettings bundle_settings() {
  return BundleSettings{{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"}};
}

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
