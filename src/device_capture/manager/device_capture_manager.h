#pragma once
// DeviceCaptureManager: the one device capture of the process. There is no
// input monitor and no worker: every step is asked for, and each request
// takes one screenshot of the device, fits it into the session's canvas and
// commits it as an asset and a manual step.
//
// One lock guards the session. Every operation but target selection holds it
// from its first check to its answer, device tools and the spacing sleep
// included; each tool run is bounded by its time limit, so a silent device
// holds the lock that long at most. Selection takes it only to check and to
// store.
//
// The checks that run on the main loop (is a capture running, which folder
// is in use) must never wait that long, so the session's status and folder
// are mirrored into a published copy whenever they change, under the lock,
// and read from that copy without it.

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "device_capture/bridge/device_tools.h"
#include "device_capture/bridge/discovery.h"
#include "device_capture/manager/device_session.h"

namespace larkpin::device_capture {

namespace refusal {
inline constexpr const char* kSessionExists = "현재 device 세션을 완료한 뒤 새 대상을 선택해 주세요.";
inline constexpr const char* kNoActiveSession = "활성 device 세션이 없습니다.";
inline constexpr const char* kOnlyReadyStarts = "준비된 device 세션만 시작할 수 있습니다.";
inline constexpr const char* kOnlyRecordingPauses = "녹화 중인 device 세션만 일시정지할 수 있습니다.";
inline constexpr const char* kOnlyPausedResumes = "일시정지된 device 세션만 계속할 수 있습니다.";
inline constexpr const char* kManualStepNeedsRecording = "녹화 중일 때만 device Step을 만들 수 있습니다.";
inline constexpr const char* kNoFirstScene = "초기 device 장면이 없습니다.";
inline constexpr const char* kCannotFinalize = "완료할 수 없는 device 세션 상태입니다.";
}  // namespace refusal

// Screenshots are never taken closer together than this.
inline constexpr std::chrono::milliseconds kDeviceAssetSpacing{600};

// The application around a device session.
class DeviceSessionHost {
 public:
  virtual ~DeviceSessionHost() = default;
  // The application data folder; device sessions go to its "captures".
  virtual std::expected<std::filesystem::path, std::string> app_data_dir() = 0;
  // Tray status as a device capture, then "smart-capture-updated"; failures dropped.
  virtual void publish(const SessionSnapshot& snapshot) = 0;
};

struct DeviceCaptureServices {
  DeviceTools tools;
  capture_folder::MonotonicClock& clock;
  DeviceSessionHost& host;
};

// What the main loop's checks need of the held session.
struct PublishedDeviceSession {
  SessionStatus status = SessionStatus::Ready;
  std::filesystem::path folder;
};

class DeviceCaptureManager {
 public:
  explicit DeviceCaptureManager(DeviceCaptureServices services) : services_(services) {}

  CaptureResult<SessionSnapshot> select_target(const DeviceTarget& target,
                                               const std::optional<std::string>& custom_adb_path);
  CaptureResult<SessionSnapshot> start_recording();
  CaptureResult<SessionSnapshot> pause_session();
  CaptureResult<SessionSnapshot> resume_session();
  CaptureResult<SessionSnapshot> create_manual_step();
  // A finalize that fails keeps the session for another finalize, which
  // journals only what is still missing; it is removed once one succeeds.
  CaptureResult<SessionSnapshot> finalize_session();
  std::optional<SessionSnapshot> snapshot();
  // The held session's status and folder (a session whose finalize failed
  // included), as the last operation left them; never waits on a device tool.
  std::optional<PublishedDeviceSession> published_session();
  // Takes no lock: a listing may run beside a capture.
  DeviceInventory list_devices(const std::optional<std::string>& custom_adb_path);

 private:
  CaptureResult<std::unique_ptr<DeviceSession>> create_session(const DeviceTarget& target,
                                                               const std::optional<std::string>& custom_adb_path);
  CaptureResult<SessionSnapshot> change_status(SessionStatus from, SessionStatus to, const char* refusal);
  // Copies session_ into published_; called with mutex_ held.
  void republish_locked();
  class RepublishOnExit;

  DeviceCaptureServices services_;
  std::mutex mutex_;  // "device manager lock"
  std::unique_ptr<DeviceSession> session_;
  // A read-only mirror of session_, written only under mutex_. Its own lock is
  // held just to copy, so a reader never waits on a tool call.
  std::mutex published_mutex_;
  std::optional<PublishedDeviceSession> published_;
};

}  // namespace larkpin::device_capture
