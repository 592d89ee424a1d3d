#pragma once
// DeviceSession: the record of one device capture, its frame commits, its
// manual step records and its snapshot. Owned by the device capture manager
// and touched only under its lock.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "capture_folder/capture_error_mapping.h"
#include "capture_folder/clock.h"
#include "capture_records/asset.h"
#include "capture_records/manifest.h"
#include "capture_records/session.h"
#include "capture_records/step.h"
#include "commands/device_target.h"
#include "device_capture/bridge/device_error.h"
#include "device_capture/bridge/device_frame.h"
#include "platform/file_system.h"

namespace larkpin::device_capture {

using capture_records::CaptureCommandError;
using capture_records::SessionSnapshot;
using capture_records::SessionStatus;
using commands::DeviceTarget;

template <class T>
using CaptureResult = std::expected<T, CaptureCommandError>;

inline constexpr const char* kDeviceCaptureTitle = "Larkpin Device Capture";
inline constexpr const char* kManualStepLabel = "수동 Device Step";
inline constexpr const char* kManualSceneLabel = "수동 장면";

struct DeviceSession {
  DeviceTarget target;
  std::optional<std::string> custom_adb_path;
  std::string session_id;
  std::string project_id;
  std::string title = kDeviceCaptureTitle;
  std::string created_at;
  platform::FolderRoot directory;  // the session folder, held open while the session lasts
  platform::PathBeneath journal_path;  // journal.jsonl beneath the folder
  capture_records::NativeSource source;
  capture_records::NativeCanvas canvas;
  SessionStatus status = SessionStatus::Ready;
  std::vector<capture_records::NativeAsset> assets;
  std::vector<capture_records::NativeStep> steps;
  std::optional<capture_folder::MonotonicClock::time_point> last_asset_at;
  // The last status the journal holds; a repeated finalize appends only what
  // is missing.
  std::optional<SessionStatus> journaled_status;
  // Set when a finalize failed, so that the session can be finalized again.
  bool finalize_failed = false;
};

// Unavailable (the tools report the device missing): "target_closed" /
// "choose_again"; every other variant "capture_failed" / "retry".
CaptureCommandError capture_error_from_device(const DeviceError& error);

SessionSnapshot device_session_snapshot(const DeviceSession& session);

// Fits, writes, hashes and journals the frame as the next asset; only then
// is it added to the session.
CaptureResult<void> commit_device_frame(DeviceSession& session, platform::FileSystem& files,
                                        capture_folder::MonotonicClock& clock, const DeviceFrame& frame);

// Sets the status and journals it; the status stays when the append fails.
CaptureResult<void> change_device_status(DeviceSession& session, platform::FileSystem& files, SessionStatus status);

// The manual step record after the asset it commits (trigger at the canvas
// centre, the interaction context of a manual device step).
capture_records::NativeStep manual_device_step(const DeviceSession& session, std::string before_asset_id,
                                               std::string after_asset_id);

// Unix time in whole milliseconds; 0 before 1970.
std::uint64_t unix_time_ms(std::chrono::system_clock::time_point instant);

capture_records::NativeCaptureManifestV1 device_manifest(const DeviceSession& session);

}  // namespace larkpin::device_capture
