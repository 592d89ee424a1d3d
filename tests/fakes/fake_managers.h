/*
 * Stands in for the capture, cloud, companion and window managers with state held in memory, so
 * commands can run without a device, browser or network. The capture fakes inherit
 * ScriptedSession: an operation is logged, takes the armed error if there is one, and otherwise
 * changes or returns the current snapshot. The cloud fake follows the same path with its own error
 * slot and canned JSON. An armed error is used up by the first operation that looks for it, so arm
 * it right before the call meant to fail. Some answers arrive on a detached thread, so a test has
 * to wait for the callback, not for the call's return.
 */
#pragma once
// Programmable managers for the command layer's tests: each records its
// calls and answers what the test set up. SmartCapture/Device managers keep
// a current snapshot that a test can set to any status.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "commands/app.h"
#include "commands/managers.h"

namespace larkpin::fakes {

using namespace larkpin::commands;  // NOLINT: test helpers

// The paths are text only; nothing is created on disk. They are built from s.session_id because id
// has been moved from by then: "device-session" gives "/tmp/captures/device-session" and, beneath
// it, "assets/asset-native-0000.png".
inline SessionSnapshot sample_snapshot(SessionStatus status, std::string id = "6f1c2a9e-0000-4000-8000-000000000001") {
  SessionSnapshot s;
  s.session_id = std::move(id);
  s.status = status;
  s.target_kind = TargetKind::Window;
  s.canvas.width = 1280;
  s.canvas.height = 720;
  s.asset_count = 1;
  s.directory = "/tmp/captures/" + s.session_id;
  s.last_asset_path = s.directory + "/assets/asset-native-0000.png";
  s.automatic_steps = true;
  s.accessibility_granted = true;
  return s;
}

// Has a mutex of its own, so a fake may add to it whether or not it holds its session mutex, and a
// test may read it while another thread is still calling.
class CallLog {
 public:
  void add(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  // Returns a copy, so the caller can walk it without the lock while later calls are added.
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

// Holds the calls a test names until it lets them go, as a device tool that
// does not answer holds its caller.
class CallGate {
 public:
  // Needs no notify: a new name can only keep a caller waiting, never let one go.
  void hold(std::string call) {
    std::lock_guard lock(mutex_);
    held_.insert(std::move(call));
  }
  // Lets every held name go at once. A waiter rechecks its name when it wakes, so one held again
  // before then stays at the gate.
  void release() {
    std::lock_guard lock(mutex_);
    held_.clear();
    changed_.notify_all();
  }
  // Called by the fake: returns once the call is not held.
  void pass(const std::string& call) {
    std::unique_lock lock(mutex_);
    // Counted and announced before the wait, so that wait_until_waiting wakes. A call that isn't
    // held goes up and down again under one lock, so it is never seen as waiting.
    ++waiting_[call];
    changed_.notify_all();
    // The wait gives up the mutex while it sleeps, which is what lets release() and
    // wait_until_waiting() in. One condition variable serves both directions, hence notify_all and
    // a predicate on each side.
    changed_.wait(lock, [&] { return held_.count(call) == 0; });
    --waiting_[call];
  }
  // True once the call waits at the gate (at most 5 s).
  bool wait_until_waiting(const std::string& call) {
    std::unique_lock lock(mutex_);
    // On a timeout this returns the predicate's last value, so false means the call never reached
    // the gate or has already left it.
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return waiting_[call] > 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::string> held_;
  std::map<std::string, int> waiting_;
};

// What both capture fakes share: the current snapshot a test may set, a
// one-shot error, the call log and the plain status transitions.
class ScriptedSession {
 public:
  // Reached by the test without mutex_, so set it while no other thread is using the fake.
  std::optional<SessionSnapshot> current;
  std::optional<CaptureCommandError> next_error;  // the next operation fails with it
  CallLog log;

 protected:
  std::optional<SessionSnapshot> current_snapshot() {
    std::lock_guard lock(mutex_);
    return current;
  }
  // Takes no lock: the caller must already hold mutex_, which isn't recursive.
  std::optional<CaptureCommandError> take_error() {
    auto e = next_error;
    next_error.reset();
    return e;
  }
  // Any status may follow any other; only a missing session is refused. The armed error is looked
  // at first, so it is used up and returned even when there is no session. The name is logged
  // before either check, so refused calls show in the log too.
  CaptureResult<SessionSnapshot> transition(const char* name, SessionStatus to) {
    log.add(name);
    std::lock_guard lock(mutex_);
    if (auto e = take_error()) return std::unexpected(*e);
    if (!current) return std::unexpected(CaptureCommandError::invalid_state("활성 세션이 없습니다."));
    current->status = to;
    // A copy: later changes to current don't reach the result the caller holds.
    return *current;
  }
  std::mutex mutex_;
};

class FakeSmartCaptureManager final : public SmartCaptureManager, public ScriptedSession {
 public:
  bool select_on_thread = true;                  // select_target answers from another thread
  std::vector<RecoverableSession> recoverable;
  std::optional<TargetRequest> last_request;
  std::vector<capture_records::CompanionSemanticEvent> page_events;  // those taken, in order

  std::optional<SessionSnapshot> snapshot() override { return current_snapshot(); }
  CaptureResult<SessionSnapshot> start_recording(App&) override { return transition("start_recording", SessionStatus::Recording); }
  CaptureResult<SessionSnapshot> pause_session() override { return transition("pause_session", SessionStatus::Paused); }
  CaptureResult<SessionSnapshot> resume_session() override { return transition("resume_session", SessionStatus::Recording); }
  CaptureResult<void> request_manual_step() override {
    log.add("request_manual_step");
    std::lock_guard lock(mutex_);
    if (auto e = take_error()) return std::unexpected(*e);
    // The step still succeeds, but the next snapshot() is empty, as if the session had ended
    // during the call.
    if (drop_session_on_manual_step) current.reset();
    return {};
  }
  CaptureResult<void> forward_companion_event(capture_records::CompanionSemanticEvent event) override {
    log.add("forward_companion_event");
    std::lock_guard lock(mutex_);
    // A refused event is in the log but not in page_events.
    if (auto e = take_error()) return std::unexpected(*e);
    page_events.push_back(std::move(event));
    return {};
  }
  CaptureResult<SessionSnapshot> finalize_session(App&) override { return transition("finalize_session", SessionStatus::Completed); }
  // The request is noted even when the call fails. A current snapshot of whatever status blocks a
  // new selection, so a test that wants a second one clears current first.
  void select_target(App&, TargetRequest request, std::function<void(CaptureResult<SessionSnapshot>)> done) override {
    log.add("select_target");
    CaptureResult<SessionSnapshot> result;
    {
      std::lock_guard lock(mutex_);
      last_request = request;
      if (auto e = take_error()) {
        result = std::unexpected(*e);
      } else if (current) {
        result = std::unexpected(CaptureCommandError::invalid_state("현재 세션을 완료한 뒤 새 대상을 선택해 주세요."));
      } else {
        current = sample_snapshot(SessionStatus::Ready);
        current->target_kind = request.kind;
        result = *current;
      }
    }
    // Answered after the lock's scope has closed, so done may call back into the fake, snapshot()
    // for one, without a deadlock.
    if (select_on_thread) {
      // The thread is detached and may run done after select_target has returned; whatever done
      // refers to must outlive it. The result is copied in for the same reason.
      std::thread([done = std::move(done), result]() { done(result); }).detach();
    } else {
      done(result);
    }
  }
  CaptureResult<std::vector<RecoverableSession>> recoverable_sessions(App&) override {
    log.add("recoverable_sessions");
    std::lock_guard lock(mutex_);
    if (auto e = take_error()) return std::unexpected(*e);
    return recoverable;
  }
  CaptureResult<std::string> preserve_recovered_capture(App&, const std::string& id) override {
    log.add("preserve " + id);
    std::lock_guard lock(mutex_);
    if (auto e = take_error()) return std::unexpected(*e);
    return "/tmp/captures/" + id;
  }
  CaptureResult<void> discard_recovered_capture(App&, const std::string& id) override {
    log.add("discard " + id);
    std::lock_guard lock(mutex_);
    if (auto e = take_error()) return std::unexpected(*e);
    return {};
  }

  // Set: request_manual_step clears current when it succeeds.
  bool drop_session_on_manual_step = false;
};

class FakeDeviceCaptureManager final : public DeviceCaptureManager, public ScriptedSession {
 public:
  std::optional<DeviceTarget> last_target;
  // Outer empty: select_target was never called. Outer set with the inner empty: it was called
  // without an adb path.
  std::optional<std::optional<std::string>> last_adb_path;
  CallGate gate;  // create_manual_step and list_devices pass it, as their device tools would run

  std::optional<SessionSnapshot> snapshot() override { return current_snapshot(); }
  CaptureResult<SessionSnapshot> select_target(App&, const DeviceTarget& target,
                                               const std::optional<std::string>& adb) override {
    log.add("select_target");
    std::lock_guard lock(mutex_);
    last_target = target;
    last_adb_path = adb;
    if (auto e = take_error()) return std::unexpected(*e);
    // Replaces a session already there instead of refusing, unlike the other capture fake, and
    // reports an emulator whatever the target was.
    current = sample_snapshot(SessionStatus::Ready, "device-session");
    current->target_kind = TargetKind::Emulator;
    return *current;
  }
  CaptureResult<SessionSnapshot> start_recording(App&) override { return transition("start_recording", SessionStatus::Recording); }
  CaptureResult<SessionSnapshot> pause_session(App&) override { return transition("pause_session", SessionStatus::Paused); }
  CaptureResult<SessionSnapshot> resume_session(App&) override { return transition("resume_session", SessionStatus::Recording); }
  CaptureResult<SessionSnapshot> create_manual_step(App&) override {
    // Before the log entry and outside mutex_: a held call isn't logged yet, and snapshot() still
    // answers while it waits.
    gate.pass("create_manual_step");
    auto r = transition("create_manual_step", SessionStatus::Recording);
    if (r) {
      // transition() has let go of mutex_ by now, so it is taken again. r is a copy, so the new
      // count goes into both: from 0 steps, current and r each end at 1.
      std::lock_guard lock(mutex_);
      current->step_count += 1;
      r->step_count = current->step_count;
    }
    return r;
  }
  CaptureResult<SessionSnapshot> finalize_session(App&) override {
    auto r = transition("finalize_session", SessionStatus::Completed);
    std::lock_guard lock(mutex_);
    // The caller still gets the Completed snapshot in r, while later snapshot() and
    // session_status() calls find no session. After an error current is left as it was.
    if (r) current.reset();
    return r;
  }
  JsonText list_devices(const std::optional<std::string>& adb) override {
    gate.pass("list_devices");
    log.add("list_devices " + adb.value_or("<none>"));
    return JsonText{R"({"devices":[],"adbPath":null,"adbError":null})"};
  }
  std::optional<std::filesystem::path> open_session_folder() override { return std::nullopt; }
  std::optional<SessionStatus> session_status() override {
    auto s = current_snapshot();
    if (!s) return std::nullopt;
    return s->status;
  }
};

// Keeps the JSON object as it came, so a test can compare what was passed on.
struct FakeUploadCommands final : CloudUploadCommands {
  json::Value value;
};

// Logs a call before looking for an error, so failed calls are in the log as well.
class FakeDesktopCloudManager final : public DesktopCloudManager {
 public:
  CallLog log;
  std::optional<CloudError> next_error;
  std::string upload_result = R"({"status":"uploaded"})";
  std::string inspection = R"({"totalClips":2,"uploadableClips":2,"warnings":[]})";
  bool inspection_throws = false;
  std::optional<bool> last_delete_after_upload;
  std::optional<bool> last_allow_partial;

  JsonText snapshot() override {
    log.add("snapshot");
    return JsonText{R"({"status":"disconnected"})"};
  }
  CloudResult<JsonText> begin_connection(App&) override {
    log.add("begin_connection");
    if (auto e = take_error()) return std::unexpected(*e);
    return JsonText{R"({"status":"waiting-for-browser"})"};
  }
  CloudResult<JsonText> disconnect() override {
    log.add("disconnect");
    if (auto e = take_error()) return std::unexpected(*e);
    return JsonText{R"({"status":"disconnected"})"};
  }
  void forget_credential() override { log.add("forget_credential"); }
  json::Result<std::shared_ptr<const CloudUploadCommands>> read_upload_commands(json::Value value) override {
    // The only check made: a value that isn't an object gets an invalid-type error, and the fields
    // inside an object are not looked at.
    if (!value.is_object())
      return std::unexpected(json::errors::invalid_type(json::Unexpected::of(value), "struct CloudUploadCommands"));
    auto c = std::make_shared<FakeUploadCommands>();
    c->value = std::move(value);
    return std::shared_ptr<const CloudUploadCommands>(c);
  }
  void upload_native_capture(std::shared_ptr<const CloudUploadCommands>, std::string directory, bool delete_after,
                             std::function<void(CloudResult<JsonText>)> done) override {
    log.add("upload_native_capture " + directory);
    last_delete_after_upload = delete_after;
    CloudResult<JsonText> result = JsonText{upload_result};
    if (auto e = take_error()) result = std::unexpected(*e);
    // Answers from a detached thread, possibly after this call has returned, so done must own or
    // outlive what it uses.
    std::thread([done = std::move(done), result]() { done(result); }).detach();
  }
  void upload_video_capture(std::string directory, bool allow_partial,
                            std::function<void(CloudResult<JsonText>)> done) override {
    log.add("upload_video_capture " + directory);
    last_allow_partial = allow_partial;
    CloudResult<JsonText> result = JsonText{upload_result};
    if (auto e = take_error()) result = std::unexpected(*e);
    // Answers on the caller's thread before returning, unlike upload_native_capture; a caller must
    // not hold a lock that done needs.
    done(result);
  }
  CloudResult<JsonText> inspect_video_capture_folder(std::string directory) override {
    log.add("inspect " + directory);
    // Thrown before take_error, so an armed next_error stays for the next call.
    if (inspection_throws) throw std::runtime_error("inspection crashed");
    if (auto e = take_error()) return std::unexpected(*e);
    return JsonText{inspection};
  }
  // Another service's site when set, as a program started for it has.
  std::optional<std::string> site_address;
  std::string web_site_address() override {
    // The qualified name calls the base class's own version; without it the call would come back
    // here without end.
    return site_address ? *site_address : DesktopCloudManager::web_site_address();
  }

 private:
  // Locks for itself, unlike the capture fakes' take_error, so call it without holding mutex_.
  std::optional<CloudError> take_error() {
    std::lock_guard lock(mutex_);
    auto e = next_error;
    next_error.reset();
    return e;
  }
  std::mutex mutex_;
};

class FakeCompanionManager final : public CompanionManager {
 public:
  CallLog log;
  // Not used up by a call: every reset_pairing fails with it until the test clears it.
  std::optional<std::string> reset_error;
  void begin_session(const std::string& id) override { log.add("begin_session " + id); }
  void end_session() override { log.add("end_session"); }
  JsonText snapshot() override { return JsonText{R"({"port":43111})"}; }
  std::expected<JsonText, std::string> reset_pairing(App&) override {
    log.add("reset_pairing");
    if (reset_error) return std::unexpected(*reset_error);
    return JsonText{R"({"port":43111,"paired":false})"};
  }
};

// Answers with a copy of the list the test filled, empty by default, and keeps no call log.
class FakeCaptureWindowCatalog final : public CaptureWindowCatalog {
 public:
  std::vector<CaptureWindowOption> windows;
  std::vector<CaptureWindowOption> list_capture_windows() override { return windows; }
};

}  // namespace larkpin::fakes
