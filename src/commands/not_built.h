/*
 * Declares manager classes that satisfy the interfaces in managers.h while doing no work, so the
 * rest of the program can call them like real ones. They hold no data members and need no setup,
 * and calls on them may come in any order. Short idle answers are given inline; the error and JSON
 * answers are built in the source file.
 */
#pragma once
// Stand-ins for the managers whose subsystems are not built yet. Operations
// that can fail answer an error record saying so; those that never fail
// answer the idle value (no session, an empty list, a disconnected view).

#include "commands/managers.h"

namespace larkpin::commands {

// Code of the cloud error only; the capture errors use CaptureErrorCode.
inline constexpr const char* kNotBuiltCode = "not_built";

// Selecting and starting both fail, so no session can come into being and the remaining operations
// have nothing to act on. forward_companion_event is left to the base class.
class NotBuiltSmartCaptureManager final : public SmartCaptureManager {
 public:
  std::optional<SessionSnapshot> snapshot() override { return std::nullopt; }
  CaptureResult<SessionSnapshot> start_recording(App&) override;
  CaptureResult<SessionSnapshot> pause_session() override;
  CaptureResult<SessionSnapshot> resume_session() override;
  CaptureResult<void> request_manual_step() override;
  CaptureResult<SessionSnapshot> finalize_session(App&) override;
  void select_target(App&, TargetRequest, std::function<void(CaptureResult<SessionSnapshot>)> done) override;
  CaptureResult<std::vector<RecoverableSession>> recoverable_sessions(App&) override;
  CaptureResult<std::string> preserve_recovered_capture(App&, const std::string&) override;
  CaptureResult<void> discard_recovered_capture(App&, const std::string&) override;
};

// Same rule as for the smart capture: without a successful select_target or start_recording, the
// snapshot, folder and status stay empty.
class NotBuiltDeviceCaptureManager final : public DeviceCaptureManager {
 public:
  std::optional<SessionSnapshot> snapshot() override { return std::nullopt; }
  CaptureResult<SessionSnapshot> select_target(App&, const DeviceTarget&, const std::optional<std::string>&) override;
  CaptureResult<SessionSnapshot> start_recording(App&) override;
  CaptureResult<SessionSnapshot> pause_session(App&) override;
  CaptureResult<SessionSnapshot> resume_session(App&) override;
  CaptureResult<SessionSnapshot> create_manual_step(App&) override;
  CaptureResult<SessionSnapshot> finalize_session(App&) override;
  JsonText list_devices(const std::optional<std::string>& custom_adb_path) override;
  std::optional<std::filesystem::path> open_session_folder() override { return std::nullopt; }
  std::optional<SessionStatus> session_status() override { return std::nullopt; }
};

// Reading upload commands can succeed here although the upload that would use them fails, so bad
// input is still reported as such.
class NotBuiltDesktopCloudManager final : public DesktopCloudManager {
 public:
  JsonText snapshot() override;
  CloudResult<JsonText> begin_connection(App&) override;
  CloudResult<JsonText> disconnect() override;
  // No credential is ever obtained, since begin_connection fails, so there is nothing to forget.
  void forget_credential() override {}
  json::Result<std::shared_ptr<const CloudUploadCommands>> read_upload_commands(json::Value value) override;
  void upload_native_capture(std::shared_ptr<const CloudUploadCommands>, std::string, bool,
                             std::function<void(CloudResult<JsonText>)> done) override;
  void upload_video_capture(std::string, bool, std::function<void(CloudResult<JsonText>)> done) override;
  CloudResult<JsonText> inspect_video_capture_folder(std::string) override;
};

// Session notices are accepted and dropped, so a capture can send them without checking whether
// the link exists.
class NotBuiltCompanionManager final : public CompanionManager {
 public:
  void begin_session(const std::string&) override {}
  void end_session() override {}
  JsonText snapshot() override;
  std::expected<JsonText, std::string> reset_pairing(App&) override;
};

class NotBuiltCaptureWindowCatalog final : public CaptureWindowCatalog {
 public:
  // An empty list is a normal answer: callers see no windows, not an error.
  std::vector<CaptureWindowOption> list_capture_windows() override { return {}; }
};

// The error records they answer.
CaptureCommandError not_built_capture_error(std::string_view subsystem);
CloudError not_built_cloud_error();

}  // namespace larkpin::commands
