#pragma once
// The command layer's failure records and capability records:
// CaptureApiError, CloudError, SettingsError, the target word CaptureTarget,
// CaptureSupport, PermissionState and InputMonitoringSetup, with their JSON
// forms (compact, keys in declared order).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "capture_records/capture_command_error.h"
#include "json/de.h"
#include "json/writer.h"

namespace larkpin::commands {

// The command layer's capture failures are the capture subsystems' record,
// written by the same writer; they use the first words of its lists only.
using CaptureApiError = capture_records::CaptureCommandError;
using capture_records::CaptureErrorCode;
using capture_records::Recovery;

struct CloudError {
  std::string code;
  std::string message;
  bool retryable = false;
  bool operator==(const CloudError&) const = default;
};
json::WriteResult write_json(json::Writer& w, const CloudError& e);

struct SettingsError {
  std::string code;
  std::string message;
  bool operator==(const SettingsError&) const = default;
};
json::WriteResult write_json(json::Writer& w, const SettingsError& e);

// Every code of a CloudError, named once: the command layer answers some of
// them itself, the cloud client the others.
namespace cloud_codes {
inline constexpr const char* kCaptureActive = "capture_active";
inline constexpr const char* kPickerFailed = "picker_failed";
inline constexpr const char* kLocalIoFailed = "local_io_failed";
inline constexpr const char* kInvalidCapture = "invalid_capture";
inline constexpr const char* kLoginRequired = "login_required";
inline constexpr const char* kVideoInspectionFailed = "video_inspection_failed";
inline constexpr const char* kInvalidStudioUrl = "invalid_studio_url";
inline constexpr const char* kOpenStudioFailed = "open_studio_failed";
// What the page falls back to when a cloud command fails in a way it cannot read.
inline constexpr const char* kCloudFailed = "cloud_failed";

// The cloud client's own.
inline constexpr const char* kNetworkUnavailable = "network_unavailable";
inline constexpr const char* kInvalidImportTarget = "invalid_import_target";
inline constexpr const char* kManifestMismatch = "manifest_mismatch";
inline constexpr const char* kProjectMismatch = "project_mismatch";
inline constexpr const char* kHashMismatch = "hash_mismatch";
inline constexpr const char* kOutboxMismatch = "outbox_mismatch";
inline constexpr const char* kMissingProjectRevision = "missing_project_revision";
inline constexpr const char* kProjectCreateFailed = "project_create_failed";
inline constexpr const char* kProjectRevisionFailed = "project_revision_failed";
inline constexpr const char* kAssetUploadFailed = "asset_upload_failed";
inline constexpr const char* kStepUploadFailed = "step_upload_failed";
inline constexpr const char* kFinalizeFailed = "finalize_failed";
inline constexpr const char* kVideoUploadUnsupported = "video_upload_unsupported";
inline constexpr const char* kInvalidVideoCapture = "invalid_video_capture";
inline constexpr const char* kPartialVideoCapture = "partial_video_capture";
inline constexpr const char* kVideoProjectFailed = "video_project_failed";
inline constexpr const char* kVideoUploadFailed = "video_upload_failed";
inline constexpr const char* kVideoProcessing = "video_processing";
}  // namespace cloud_codes

enum class CaptureTarget : std::uint8_t { Window, Display };
std::string_view word_of(CaptureTarget target);
json::Result<void> read_json(json::Deserializer& d, CaptureTarget& out);

enum class PermissionState : std::uint8_t { Granted, NotGranted, Unsupported };
std::string_view word_of(PermissionState state);

struct CaptureSupport {
  std::string platform;
  bool supported = false;
  std::string minimum_system_version;
  bool screen_recording_granted = false;
  bool input_monitoring_granted = false;
  bool accessibility_granted = false;
  bool video_capture_supported = false;
};
json::WriteResult write_json(json::Writer& w, const CaptureSupport& s);
// The constant answer of this program (platform "windows", minimum "10").
CaptureSupport platform_capture_support();

struct InputMonitoringSetup {
  std::optional<std::string> app_bundle_path;
  bool bundle_available = false;
  bool request_granted = false;
};
json::WriteResult write_json(json::Writer& w, const InputMonitoringSetup& s);

// "이 기능은 현재 macOS에서만 지원합니다."
inline constexpr std::string_view kMacOsOnlyMessage = "이 기능은 현재 macOS에서만 지원합니다.";
CaptureApiError macos_only_error();

// What a Wayland session's X server (XWayland) lets no client do.
inline constexpr std::string_view kWaylandSessionMessage =
    "이 빌드는 X11 세션에서만 캡처를 지원합니다. Wayland 세션에서는 화면과 입력을 읽을 수 없습니다.";
// "unsupported_platform" / "none", as every refusal of this platform.
CaptureApiError wayland_session_error();

// Compact JSON text of any record with a write_json overload.
template <class T>
std::string compact_json(const T& record) {
  return json::compact_text([&record](json::Writer& w) { return write_json(w, record); });
}

}  // namespace larkpin::commands
