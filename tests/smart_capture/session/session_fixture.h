#pragma once
// A recording session on the scripted desktop, with the worker's channel
// scripted on the fake clock: everything a timeline test needs, on one thread.

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "capture_folder/sample_capture.h"
#include "fakes/fake_capture_backend.h"
#include "fakes/fake_capture_clock.h"
#include "fakes/fake_capture_services.h"
#include "platform/linux/files/posix_file_system.h"
#include "smart_capture/session/session_services.h"
#include "smart_capture/session/smart_session.h"
#include "smart_capture/worker/clip_control.h"
#include "smart_capture/worker/worker_channel.h"

namespace larkpin::smart_capture::testing {

// The capture folder's sample records and scratch folder serve these tests too.
using namespace capture_folder::testing;

// Messages (and scripted desktop changes) at fixed times of the fake clock.
// A receive that would wait past the next entry jumps the clock to it.
class ScriptedInbox final : public WorkerInbox {
 public:
  explicit ScriptedInbox(fakes::FakeCaptureClock& clock) : clock_(clock) {}
  void at(std::uint64_t ms, SmartWorkerMessage message) { insert(ms, Entry{std::move(message)}); }
  void at(std::uint64_t ms, std::function<void()> change) { insert(ms, Entry{std::move(change)}); }

  Received receive(std::chrono::milliseconds max_wait) override;

 private:
  struct Entry {
    std::variant<SmartWorkerMessage, std::function<void()>> what;
  };
  void insert(std::uint64_t ms, Entry entry);
  fakes::FakeCaptureClock& clock_;
  std::deque<std::pair<std::uint64_t, Entry>> entries_;
};

inline constexpr std::int64_t kTargetWindow = 7;
inline constexpr std::uint32_t kTargetProcess = 55;

// Target window at (100, 100), 800 × 600, so canvas = screen − (100, 100).
class SessionFixture {
 public:
  SessionFixture();

  ResolvedTarget target;
  fakes::FakeCaptureClock clock;
  fakes::FakeCaptureBackend backend{clock};
  fakes::FakeCaptureProbe probe;
  platform::PosixFileSystem real_files;
  fakes::FakeCaptureJournalFiles files{real_files};
  ScratchFolder scratch;
  fakes::FakeCaptureHost host{scratch.path()};
  SessionServices services{backend, probe, files, clock, host};
  SharedSession session;
  // Video mode when set.
  ClipControlFactory clip_controls;

  // Runs the worker on this thread until it ends.
  void run_worker(ScriptedInbox& inbox);
  // The times at which each committed asset's settle loop began (four grabs
  // per picture on a still screen).
  std::vector<std::uint64_t> commit_times_ms();
  std::vector<std::string> journal_types();
};

InputEvent click_at(double x, double y);
InputEvent key(bool enter = false, bool special = false);
InputEvent scroll_at(double x, double y);
// A page event from the captured browser window (content area 790 × 520).
capture_records::CompanionSemanticEvent page_event(capture_records::CompanionEventType type, std::optional<capture_records::CompanionPoint> client_point);

}  // namespace larkpin::smart_capture::testing
