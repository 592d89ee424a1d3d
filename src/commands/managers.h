#pragma once
// The managers the commands call, one narrow interface each, with exactly
// the operations the command layer uses (SmartCaptureManager,
// DeviceCaptureManager, DesktopCloudManager, CompanionManager, and the window
// catalogue of the capture back-end). The managed states are registered under
// these interface types; the real managers implement them.
// Records owned by a subsystem that answers them unchanged travel as JsonText.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture_backend/capture_window_option.h"
#include "capture_backend/target_request.h"
#include "capture_records/capture_command_error.h"
#include "capture_records/companion_event.h"
#include "capture_records/manifest.h"
#include "capture_records/session.h"
#include "json/de.h"
#include "json/writer.h"
#include "platform/file_system.h"
#include "commands/cloud_site.h"
#include "commands/device_target.h"
#include "commands/error_records.h"

namespace larkpin::commands {

class App;

using capture_backend::CaptureWindowOption;
using capture_backend::TargetRequest;
using capture_records::CaptureCommandError;
using capture_records::NativeSource;
using capture_records::RecoverableSession;
using capture_records::SessionSnapshot;
using capture_records::SessionStatus;
using capture_records::TargetKind;

template <class T>
using CaptureResult = std::expected<T, CaptureCommandError>;
template <class T>
using CloudResult = std::expected<T, CloudError>;

// A record in its compact JSON text, as its owning subsystem wrote it.
struct JsonText {
  std::string text;
  bool operator==(const JsonText&) const = default;
};

class SmartCaptureManager {
 public:
  virtual ~SmartCaptureManager() = default;
  virtual std::optional<SessionSnapshot> snapshot() = 0;
  virtual CaptureResult<SessionSnapshot> start_recording(App& app) = 0;
  virtual CaptureResult<SessionSnapshot> pause_session() = 0;
  virtual CaptureResult<SessionSnapshot> resume_session() = 0;
  virtual CaptureResult<void> request_manual_step() = 0;
  // A page event the browser link accepted, for the recording session's
  // steps; the capture answers its own refusals, passed on to the page.
  virtual CaptureResult<void> forward_companion_event(capture_records::CompanionSemanticEvent event) = 0;
  virtual CaptureResult<SessionSnapshot> finalize_session(App& app) = 0;
  // Asynchronous: done is called exactly once, from any thread.
  virtual void select_target(App& app, TargetRequest request,
                             std::function<void(CaptureResult<SessionSnapshot>)> done) = 0;
  // The recovery of interrupted sessions.
  virtual CaptureResult<std::vector<RecoverableSession>> recoverable_sessions(App& app) = 0;
  virtual CaptureResult<std::string> preserve_recovered_capture(App& app, const std::string& session_id) = 0;
  virtual CaptureResult<void> discard_recovered_capture(App& app, const std::string& session_id) = 0;
};

class DeviceCaptureManager {
 public:
  virtual ~DeviceCaptureManager() = default;
  virtual std::optional<SessionSnapshot> snapshot() = 0;
  virtual CaptureResult<SessionSnapshot> select_target(App& app, const DeviceTarget& target,
                                                       const std::optional<std::string>& custom_adb_path) = 0;
  virtual CaptureResult<SessionSnapshot> start_recording(App& app) = 0;
  virtual CaptureResult<SessionSnapshot> pause_session(App& app) = 0;
  virtual CaptureResult<SessionSnapshot> resume_session(App& app) = 0;
  virtual CaptureResult<SessionSnapshot> create_manual_step(App& app) = 0;
  virtual CaptureResult<SessionSnapshot> finalize_session(App& app) = 0;
  // list_devices: the DeviceInventory {devices, adbPath, adbError}; never fails.
  virtual JsonText list_devices(const std::optional<std::string>& custom_adb_path) = 0;
  // The folder of the session it holds, from its selection until a finalize
  // succeeds; recovery must leave it alone.
  virtual std::optional<std::filesystem::path> open_session_folder() = 0;
  // The held session's status. Unlike the snapshot, this and the folder never
  // wait while a device tool runs: the main loop asks them.
  virtual std::optional<SessionStatus> session_status() = 0;
};

// The upload plan as the cloud client decoded it; opaque to the command layer.
class CloudUploadCommands {
 public:
  virtual ~CloudUploadCommands() = default;
};

class DesktopCloudManager {
 public:
  virtual ~DesktopCloudManager() = default;
  virtual JsonText snapshot() = 0;  // DesktopConnectionView
  virtual CloudResult<JsonText> begin_connection(App& app) = 0;
  virtual CloudResult<JsonText> disconnect() = 0;
  virtual void forget_credential() = 0;
  // The reader of the argument `commands` (its failure texts are the cloud client's).
  virtual json::Result<std::shared_ptr<const CloudUploadCommands>> read_upload_commands(json::Value value) = 0;
  // Asynchronous; done is called exactly once, from any thread. Answers CloudUploadResult.
  virtual void upload_native_capture(std::shared_ptr<const CloudUploadCommands> commands, std::string directory,
                                     bool delete_after_upload, std::function<void(CloudResult<JsonText>)> done) = 0;
  // The whole body of upload_video_capture_to_cloud; asynchronous as above.
  virtual void upload_video_capture(std::string directory, bool allow_partial,
                                    std::function<void(CloudResult<JsonText>)> done) = 0;
  // Blocking; VideoInspection.
  virtual CloudResult<JsonText> inspect_video_capture_folder(std::string directory) = 0;
  // The service's web site, whose project edit pages open_studio_url opens:
  // the one address the connect page and the studio links are formed from,
  // so that a program built or started for another service opens its links.
  virtual std::string web_site_address() { return kCloudWebSiteAddress; }
};

class CompanionManager {
 public:
  virtual ~CompanionManager() = default;
  virtual void begin_session(const std::string& session_id) = 0;
  virtual void end_session() = 0;
  virtual JsonText snapshot() = 0;  // CompanionSnapshot
  virtual std::expected<JsonText, std::string> reset_pairing(App& app) = 0;
};

// list_capture_windows of the capture back-end; never fails.
// Readies what video recording alone needs (its media module) once video
// mode is chosen, so that the first recording need not wait for it. Called
// off the main thread; a failure is left for the recording to tell.
class VideoMediaPreloader {
 public:
  virtual ~VideoMediaPreloader() = default;
  virtual void preload() = 0;
};

class CaptureWindowCatalog {
 public:
  virtual ~CaptureWindowCatalog() = default;
  virtual std::vector<CaptureWindowOption> list_capture_windows() = 0;
};

// load_capture_manifest: manifest-v1.json of the folder as one
// generic JSON value, or "local_io_failed" (retryable) with the system's or
// the JSON reader's text. Blocking file access. The folder is reached as
// given (a held one is the folder opened), and the manifest beneath it
// without following a link in any name, as the program wrote it: a link there
// fails as the read of a link does.
CloudResult<json::Value> load_capture_manifest(platform::FileSystem& files, const platform::FolderRoot& directory);
// The same value as the compact text of its value form, made without the
// tree, which would take many times the file's size: what
// read_capture_manifest answers. The same failures.
CloudResult<std::string> load_capture_manifest_text(platform::FileSystem& files, const platform::FolderRoot& directory);
// The same manifest read as its record, in one pass and with the answers the
// tree's reading gives: the file's or the JSON reader's failure as above, else
// the record or the record's refusal (a failure without a position).
CloudResult<json::Result<capture_records::NativeCaptureManifestV1>> load_capture_manifest_record(
    platform::FileSystem& files, const platform::FolderRoot& directory);

}  // namespace larkpin::commands
