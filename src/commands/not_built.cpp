/*
 * Answers manager calls with fixed results, without touching a device, the network or the disk.
 * Capture operations that can fail return one shared error record carrying the subsystem's label,
 * and cloud operations return another. Operations that take a callback deliver the error through
 * it, while views without an error channel return complete JSON describing an idle state. No call
 * changes any state, so the order of calls does not matter.
 */
#include "commands/not_built.h"

#include "commands/cloud_site.h"

namespace larkpin::commands {

// The label lands in the English part of the message: "smart capture" gives "(smart capture is not
// built yet)". The code is the general CaptureFailed, so a caller can tell this case from other
// capture failures only by the message.
CaptureCommandError not_built_capture_error(std::string_view subsystem) {
  return CaptureCommandError{CaptureErrorCode::CaptureFailed,
                             "이 기능은 아직 준비되지 않았습니다 (" + std::string(subsystem) + " is not built yet).",
                             Recovery::None};
}

// Unlike the capture record, this one has a code of its own, kNotBuiltCode, which callers can test
// for.
CloudError not_built_cloud_error() {
  return CloudError{kNotBuiltCode, "클라우드 연결 기능은 아직 준비되지 않았습니다 (cloud client is not built yet).", false};
}

namespace {
const char* kSmart = "smart capture";
const char* kDevice = "device capture";
}  // namespace

CaptureResult<SessionSnapshot> NotBuiltSmartCaptureManager::start_recording(App&) {
  return std::unexpected(not_built_capture_error(kSmart));
}
CaptureResult<SessionSnapshot> NotBuiltSmartCaptureManager::pause_session() {
  return std::unexpected(not_built_capture_error(kSmart));
}
CaptureResult<SessionSnapshot> NotBuiltSmartCaptureManager::resume_session() {
  return std::unexpected(not_built_capture_error(kSmart));
}
CaptureResult<void> NotBuiltSmartCaptureManager::request_manual_step() {
  return std::unexpected(not_built_capture_error(kSmart));
}
CaptureResult<SessionSnapshot> NotBuiltSmartCaptureManager::finalize_session(App&) {
  return std::unexpected(not_built_capture_error(kSmart));
}
// Calls done once, before returning. A caller must not hold a lock that done also takes.
void NotBuiltSmartCaptureManager::select_target(App&, TargetRequest,
                                                std::function<void(CaptureResult<SessionSnapshot>)> done) {
  done(std::unexpected(not_built_capture_error(kSmart)));
}
CaptureResult<std::vector<RecoverableSession>> NotBuiltSmartCaptureManager::recoverable_sessions(App&) {
  return std::unexpected(not_built_capture_error(kSmart));
}
CaptureResult<std::string> NotBuiltSmartCaptureManager::preserve_recovered_capture(App&, const std::string&) {
  return std::unexpected(not_built_capture_error(kSmart));
}
CaptureResult<void> NotBuiltSmartCaptureManager::discard_recovered_capture(App&, const std::string&) {
  return std::unexpected(not_built_capture_error(kSmart));
}

CaptureResult<SessionSnapshot> NotBuiltDeviceCaptureManager::select_target(App&, const DeviceTarget&,
                                                                           const std::optional<std::string>&) {
  return std::unexpected(not_built_capture_error(kDevice));
}
CaptureResult<SessionSnapshot> NotBuiltDeviceCaptureManager::start_recording(App&) {
  return std::unexpected(not_built_capture_error(kDevice));
}
CaptureResult<SessionSnapshot> NotBuiltDeviceCaptureManager::pause_session(App&) {
  return std::unexpected(not_built_capture_error(kDevice));
}
CaptureResult<SessionSnapshot> NotBuiltDeviceCaptureManager::resume_session(App&) {
  return std::unexpected(not_built_capture_error(kDevice));
}
CaptureResult<SessionSnapshot> NotBuiltDeviceCaptureManager::create_manual_step(App&) {
  return std::unexpected(not_built_capture_error(kDevice));
}
CaptureResult<SessionSnapshot> NotBuiltDeviceCaptureManager::finalize_session(App&) {
  return std::unexpected(not_built_capture_error(kDevice));
}
// The return type has no room for an error, so the reason travels in adbError beside an empty
// device list. The custom path is ignored and reported as null.
JsonText NotBuiltDeviceCaptureManager::list_devices(const std::optional<std::string>&) {
  return JsonText{R"({"devices":[],"adbPath":null,"adbError":"device capture is not built yet"})"};
}

// Only the base URL varies; append_json_string quotes and escapes it between the two literal
// halves. Keep the keys complete, with null for what is absent, so that readers find the same
// shape each time.
JsonText NotBuiltDesktopCloudManager::snapshot() {
  std::string text = R"({"status":"disconnected","apiBaseUrl":)";
  json::append_json_string(text, kCloudApiBaseUrl);
  text += R"(,"prefix":null,"lastError":null,"targetProjectId":null,"expectedRevision":null})";
  return JsonText{text};
}
CloudResult<JsonText> NotBuiltDesktopCloudManager::begin_connection(App&) {
  return std::unexpected(not_built_cloud_error());
}
// Succeeds, since there is no connection to end and the disconnected view is already the right
// answer.
CloudResult<JsonText> NotBuiltDesktopCloudManager::disconnect() { return snapshot(); }
// Looks only at the outer shape of the value. An object or an array passes whatever it contains,
// while a string, number or null gives the invalid-type error.
json::Result<std::shared_ptr<const CloudUploadCommands>> NotBuiltDesktopCloudManager::read_upload_commands(
    json::Value value) {
  if (!value.is_object() && !value.is_array())
    return std::unexpected(json::errors::invalid_type(json::Unexpected::of(value), "struct CloudUploadCommands"));
  // The result is a default-constructed record, not null; nothing from the value is carried over.
  return std::make_shared<const CloudUploadCommands>();
}
// Fails through done even for commands that read_upload_commands accepted, and does so before
// returning.
void NotBuiltDesktopCloudManager::upload_native_capture(std::shared_ptr<const CloudUploadCommands>, std::string, bool,
                                                        std::function<void(CloudResult<JsonText>)> done) {
  done(std::unexpected(not_built_cloud_error()));
}
void NotBuiltDesktopCloudManager::upload_video_capture(std::string, bool,
                                                       std::function<void(CloudResult<JsonText>)> done) {
  done(std::unexpected(not_built_cloud_error()));
}
CloudResult<JsonText> NotBuiltDesktopCloudManager::inspect_video_capture_folder(std::string) {
  return std::unexpected(not_built_cloud_error());
}

// A constant text: server stopped, nothing paired, counters at zero, and the reason in lastError.
// It is valid JSON as it stands and must remain so when edited by hand.
JsonText NotBuiltCompanionManager::snapshot() {
  return JsonText{
      R"({"port":43111,"loopbackOnly":true,"serverRunning":false,"paired":false,"connected":false,"recording":false,"sessionId":null,"acceptedEvents":0,"rejectedEvents":0,"lastError":"companion link is not built yet"})"};
}
// The error here is a plain string for display, with no code to test.
std::expected<JsonText, std::string> NotBuiltCompanionManager::reset_pairing(App&) {
  return std::unexpected(std::string("Chrome 확장 연결 기능은 아직 준비되지 않았습니다 (companion link is not built yet)."));
}

}  // namespace larkpin::commands
