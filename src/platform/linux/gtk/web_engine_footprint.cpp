#include "platform/linux/gtk/web_engine_footprint.h"

#include <cstdlib>
#include <string_view>

namespace larkpin::gtk {

namespace {

// Engine features the pages never use; each one costs memory at rest.
constexpr std::string_view kUnusedFeatures[] = {"SpeechSynthesisAPI", "LinkDNSPrefetch", "Gamepads"};

}  // namespace

void prepare_web_engine_environment() {
  // The pages are small forms whose scripts run for milliseconds; the
  // script engine's compilers and their code buffers cost about 6 MB in the
  // web process and win nothing here. The engine has no setting for it, only
  // this variable, read when the web process starts. A value already set
  // (by a developer) is kept.
  ::setenv("JSC_useJIT", "0", 0);
}

void apply_small_footprint_settings(WebKitSettings* settings) {
  // Composited rendering keeps the software GL's buffers and compiled
  // shaders in the web process (about 60 MB); the pages are flat documents
  // that draw as fast without it.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_webgl(settings, FALSE);
  webkit_settings_set_enable_webaudio(settings, FALSE);
  // A window shows one page and never goes back to an earlier one.
  webkit_settings_set_enable_page_cache(settings, FALSE);
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    for (std::string_view unused : kUnusedFeatures) {
      if (webkit_feature_get_identifier(feature) == unused) webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
  }
  webkit_feature_list_unref(features);
}

}  // namespace larkpin::gtk
