#pragma once
// SmartCaptureManager: the one desktop capture session of the process, from
// the choice of its target through recording, pauses and manual steps to the
// manifest. Steps are made by the step worker; the manager only starts,
// feeds and stops it.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture_backend/target_request.h"
#include "capture_records/companion_event.h"
#include "capture_records/manifest.h"
#include "smart_capture/session/capture_ports.h"
#include "smart_capture/session/session_services.h"
#include "smart_capture/session/smart_session.h"
#include "smart_capture/worker/clip_control.h"
#include "smart_capture/worker/worker_channel.h"

namespace larkpin::smart_capture {

template <class T>
using CaptureResult = std::expected<T, capture_records::CaptureCommandError>;

using capture_backend::TargetRequest;

namespace refusal {
inline constexpr const char* kSessionExists = "현재 세션을 완료한 뒤 새 대상을 선택해 주세요.";
inline constexpr const char* kNoTargetChosen = "먼저 캡처 대상을 선택해 주세요.";
inline constexpr const char* kOnlyReadyStarts = "준비된 세션만 시작할 수 있습니다.";
inline constexpr const char* kOnlyRecordingPauses = "녹화 중인 세션만 일시정지할 수 있습니다.";
inline constexpr const char* kOnlyPausedResumes = "일시정지된 세션만 재개할 수 있습니다.";
inline constexpr const char* kManualStepNeedsRecording = "녹화 중일 때만 수동 Step을 만들 수 있습니다.";
inline constexpr const char* kCompanionNeedsWindow = "Chrome DOM companion은 선택한 단일 Chrome 창에서만 사용할 수 있습니다.";
inline constexpr const char* kCompanionNeedsRecording = "녹화 중일 때만 companion event를 받을 수 있습니다.";
inline constexpr const char* kWorkerNotRunning = "Smart Step worker가 실행 중이 아닙니다.";
inline constexpr const char* kNothingToFinalize = "완료할 세션이 없습니다.";
}  // namespace refusal

struct SmartCaptureServices {
  SessionServices session;
  InputMonitorStarter& input;
  // Asked at every start: the clip recording of video mode, or an empty
  // factory for a still capture.
  std::function<ClipControlFactory()> clip_controls;
};

// The target of a selection: a window by id, the first capturable window, or
// the primary display.
std::expected<ResolvedTarget, CaptureError> resolve_target(CaptureBackend& backend, const TargetRequest& request);

class SmartCaptureManager {
 public:
  explicit SmartCaptureManager(SmartCaptureServices services);
  // Stops a worker and an input monitor still running, without journaling.
  ~SmartCaptureManager();
  SmartCaptureManager(const SmartCaptureManager&) = delete;
  SmartCaptureManager& operator=(const SmartCaptureManager&) = delete;

  // Blocks through the first screenshot's settling wait.
  CaptureResult<SessionSnapshot> select_target(const TargetRequest& request);
  CaptureResult<SharedSession> create_session(const ResolvedTarget& target, capture_records::NativeSource source);
  CaptureResult<SessionSnapshot> start_recording();
  // Waits for the worker to commit the action in progress first.
  CaptureResult<SessionSnapshot> pause_session();
  CaptureResult<SessionSnapshot> resume_session();
  CaptureResult<void> request_manual_step();
  CaptureResult<void> forward_companion_event(capture_records::CompanionSemanticEvent event);
  CaptureResult<SessionSnapshot> finalize_session();
  std::optional<SessionSnapshot> snapshot();

  // The folders of the session held now and of those still finalizing,
  // which recovery must leave alone.
  std::vector<std::filesystem::path> open_session_folders();

 private:
  struct ActiveSmartSession {
    ResolvedTarget target;
    SharedSession session;
    std::optional<WorkerSender> worker_sender;
    std::thread worker_thread;
    std::unique_ptr<RunningInputMonitor> input_monitor;
  };

  // Monitor closed, stop sent, worker joined; no lock held.
  static void stop_recording_machinery(ActiveSmartSession& active);

  SmartCaptureServices services_;
  std::mutex mutex_;  // "capture manager lock"
  std::unique_ptr<ActiveSmartSession> active_;
  // A selection between its check and its store; a second one is refused.
  bool selecting_ = false;
  // Sessions taken out of active_ whose finalize has not ended yet: a new
  // session may start beside them.
  std::vector<std::filesystem::path> finalizing_folders_;
};

}  // namespace larkpin::smart_capture
