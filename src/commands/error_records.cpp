/*
 * Turns the records that commands answer or reject with into JSON, and supplies the fixed platform
 * answers behind the capability commands. Each write_json makes its writer calls in output order
 * and returns at the first failure, leaving the object unfinished, so a failed write must not be
 * used as JSON. The words for capture targets come from one table that serves reading, writing and
 * the support record.
 */
#include "commands/error_records.h"

#include <array>

namespace larkpin::commands {

json::WriteResult write_json(json::Writer& w, const CloudError& e) {
  if (auto r = w.begin_object(); !r) return r;
  if (auto r = w.field("code", e.code); !r) return r;
  if (auto r = w.field("message", e.message); !r) return r;
  if (auto r = w.field_bool("retryable", e.retryable); !r) return r;
  return w.end_object();
}

// Unlike CloudError, this record has no `retryable` field, so the page cannot expect one from the
// settings commands.
json::WriteResult write_json(json::Writer& w, const SettingsError& e) {
  if (auto r = w.begin_object(); !r) return r;
  if (auto r = w.field("code", e.code); !r) return r;
  if (auto r = w.field("message", e.message); !r) return r;
  return w.end_object();
}

namespace {
// The position is the enum value, so the order must follow the enumerators of CaptureTarget. The
// support record also lists every word here, so adding one announces it to the page.
constexpr std::array<std::string_view, 2> kTargetWords{"window", "display"};
}

// Indexes without a range check, so the value has to be a real enumerator, 0 or 1.
std::string_view word_of(CaptureTarget target) { return kTargetWords[static_cast<std::size_t>(target)]; }

json::Result<void> read_json(json::Deserializer& d, CaptureTarget& out) {
  auto index = d.read_word(json::Words{kTargetWords, "enum CaptureTarget"});
  if (!index) return std::unexpected(index.error());
  // `out` is written only after the word was recognised; on an unknown word it keeps its earlier
  // value.
  out = static_cast<CaptureTarget>(*index);
  return {};
}

std::string_view word_of(PermissionState state) {
  switch (state) {
    case PermissionState::Granted: return "granted";
    case PermissionState::NotGranted: return "not-granted";
    case PermissionState::Unsupported: return "unsupported";
  }
  // Reached only by a value outside the three enumerators, which is then reported as unsupported.
  return "unsupported";
}

json::WriteResult write_json(json::Writer& w, const CaptureSupport& s) {
  if (auto r = w.begin_object(); !r) return r;
  if (auto r = w.field("platform", s.platform); !r) return r;
  if (auto r = w.field_bool("supported", s.supported); !r) return r;
  if (auto r = w.field("minimumSystemVersion", s.minimum_system_version); !r) return r;
  if (auto r = w.field_bool("screenRecordingGranted", s.screen_recording_granted); !r) return r;
  if (auto r = w.field_bool("inputMonitoringGranted", s.input_monitoring_granted); !r) return r;
  if (auto r = w.field_bool("accessibilityGranted", s.accessibility_granted); !r) return r;
  if (auto r = w.key("targets"); !r) return r;
  if (auto r = w.begin_array(); !r) return r;
  // The targets do not depend on the record passed in: both words are written even when
  // `supported` is false.
  for (std::string_view word : kTargetWords) {
    if (auto r = w.string(word); !r) return r;
  }
  if (auto r = w.end_array(); !r) return r;
  if (auto r = w.field_bool("videoCaptureSupported", s.video_capture_supported); !r) return r;
  return w.end_object();
}

CaptureSupport platform_capture_support() {
  // All constants; no permission is queried. capture_support may still lower `supported`
  // afterwards.
  return CaptureSupport{"windows", true, "10", true, true, true, true};
}

json::WriteResult write_json(json::Writer& w, const InputMonitoringSetup& s) {
  if (auto r = w.begin_object(); !r) return r;
  // A missing path is written as an explicit null, so the key is present either way.
  if (s.app_bundle_path) {
    if (auto r = w.field("appBundlePath", *s.app_bundle_path); !r) return r;
  } else if (auto r = w.field_null("appBundlePath"); !r) {
    return r;
  }
  if (auto r = w.field_bool("bundleAvailable", s.bundle_available); !r) return r;
  if (auto r = w.field_bool("requestGranted", s.request_granted); !r) return r;
  return w.end_object();
}

CaptureApiError macos_only_error() {
  return CaptureApiError{CaptureErrorCode::UnsupportedPlatform, std::string(kMacOsOnlyMessage), Recovery::None};
}

// Shares its code with macos_only_error, so only the message tells the two apart. Neither offers a
// recovery, as trying again would not change the platform or session.
CaptureApiError wayland_session_error() {
  return CaptureApiError{CaptureErrorCode::UnsupportedPlatform, std::string(kWaylandSessionMessage), Recovery::None};
}

}  // namespace larkpin::commands
