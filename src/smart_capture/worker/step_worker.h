#pragma once
// The step worker (its thread is named thread_names::kStepWorker): reads everything that can
// become a step from its channel, decides which events form one action,
// waits until an action is over and hands it to step building.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "smart_capture/session/session_services.h"
#include "smart_capture/session/smart_session.h"
#include "smart_capture/worker/clip_control.h"
#include "smart_capture/worker/pending_event.h"
#include "smart_capture/worker/worker_channel.h"

namespace larkpin::smart_capture {

inline constexpr std::chrono::milliseconds kReceiveWait{50};
inline constexpr std::chrono::seconds kHealthCheckInterval{1};
inline constexpr std::uint64_t kPageEnrichWindowMs = 200;
inline constexpr std::uint64_t kViewportPairWindowMs = 500;
inline constexpr double kWindowPositionTolerance = 32;
inline constexpr double kWindowSizeTolerance = 64;

struct StepWorkerSetup {
  SessionServices services;
  ResolvedTarget target;
  SharedSession session;
  // Present in video mode only.
  ClipControlFactory clip_controls;
};

// Returns when the worker ends: on Stop or a closed channel (after committing
// the pending action), when step building failed the session, or when the
// target can no longer be measured (after failing the session).
void smart_step_worker_main(StepWorkerSetup setup, WorkerInbox& inbox);

// Gives the worker thread its name; the thread body above is platform-free.
void name_step_worker_thread();

}  // namespace larkpin::smart_capture
