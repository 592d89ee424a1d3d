/*
 * Runs the step worker on the calling thread against a scripted desktop and a fake clock. The
 * fixture prepares a window, a target and a session that is already recording; run_worker hands
 * them to the worker together with a ScriptedInbox. Each receive moves the clock to the next entry
 * or to its deadline, so waiting costs no real time. A test scripts the inbox first, runs the
 * worker, then reads the grab times and the journal.
 */
#include "smart_capture/session/session_fixture.h"

#include <algorithm>
#include <fstream>

#include "json/value.h"
#include "smart_capture/worker/step_worker.h"

namespace larkpin::smart_capture::testing {

void ScriptedInbox::insert(std::uint64_t ms, Entry entry) {
  auto it = std::upper_bound(entries_.begin(), entries_.end(), ms,
                             [](std::uint64_t t, const auto& e) { return t < e.first; });
  // Entries at the same time keep the order in which they were added, since upper_bound places a
  // new one after its equals.
  entries_.insert(it, {ms, std::move(entry)});
}

Received ScriptedInbox::receive(std::chrono::milliseconds max_wait) {
  const std::uint64_t deadline = clock_.now_ms() + static_cast<std::uint64_t>(max_wait.count());
  while (!entries_.empty() && entries_.front().first <= deadline) {
    auto [at, entry] = std::move(entries_.front());
    entries_.pop_front();
    // An entry whose time has already passed is delivered at once, without moving the clock back.
    if (at > clock_.now_ms()) clock_.set_ms(at);
    // A change runs without ending the wait: the deadline stays as first set, and the entry is
    // already off the queue, so the change may add more.
    if (auto* change = std::get_if<std::function<void()>>(&entry.what)) {
      (*change)();
      continue;
    }
    return {Received::Status::Message, std::move(std::get<SmartWorkerMessage>(entry.what))};
  }
  clock_.set_ms(deadline);
  return {Received::Status::TimedOut, std::nullopt};
}

SessionFixture::SessionFixture() {
  backend.add_window(kTargetWindow, {100, 100, 900, 700}, kTargetProcess);
  target.handle = platform::WindowHandle{kTargetWindow};
  target.process_id = kTargetProcess;
  target.canvas_width = 800;
  target.canvas_height = 600;
  target.kind = TargetKind::Window;

  session = std::make_shared<SmartSession>();
  session->session_id = "0b0e6c8a-4b7e-4d2c-9a51-6f1f3c2d9e10";
  session->project_id = "project-" + session->session_id;
  session->created_at = "2025-06-01T08:00:00Z";
  session->directory = platform::FolderRoot::not_held(scratch.path() / session->session_id);
  std::filesystem::create_directories((session->directory / "assets").whole());
  session->journal_path = {session->directory, "journal.jsonl"};
  session->canvas = {800, 600, 30};
  session->source = capture_records::NativeSource::desktop(capture_records::Platform::Windows, TargetKind::Window);
  // The first image is only listed in the session, with no journal line, so journal_types shows
  // what was written after the setup.
  capture_records::NativeAsset first;
  first.id = "asset-native-0000";
  first.file_path = "assets/asset-native-0000.png";
  session->assets.push_back(first);
  session->status = SessionStatus::Recording;
}

void SessionFixture::run_worker(ScriptedInbox& inbox) {
  smart_step_worker_main(StepWorkerSetup{services, target, session, clip_controls}, inbox);
}

std::vector<std::uint64_t> SessionFixture::commit_times_ms() {
  auto grabs = backend.grab_times_ms();
  std::vector<std::uint64_t> starts;
  // With four grabs to a picture, grabs 0, 4 and 8 begin the first three; a picture that took more
  // would shift those after it.
  for (std::size_t i = 0; i < grabs.size(); i += 4) starts.push_back(grabs[i]);
  return starts;
}

std::vector<std::string> SessionFixture::journal_types() {
  std::ifstream in(session->journal_path.whole());
  std::vector<std::string> types;
  for (std::string line; std::getline(in, line);) {
    auto record = capture_records::JournalRecord::from_line(line);
    if (!record) {
      types.push_back("unreadable");
      continue;
    }
    // The names must follow the order of the record variant's alternatives, whose index picks one.
    static constexpr const char* kNames[] = {"session-started", "asset-committed", "step-committed", "state-changed"};
    types.push_back(kNames[record->value.index()]);
  }
  return types;
}

InputEvent click_at(double x, double y) { return InputEvent{0, NativeStepType::Click, x, y, false, false}; }
InputEvent key(bool enter, bool special) { return InputEvent{0, NativeStepType::Input, 300, 300, enter, special}; }
InputEvent scroll_at(double x, double y) { return InputEvent{0, NativeStepType::Scroll, x, y, false, false}; }

capture_records::CompanionSemanticEvent page_event(capture_records::CompanionEventType type, std::optional<capture_records::CompanionPoint> client_point) {
  capture_records::CompanionSemanticEvent e;
  e.event_type = type;
  e.client_point = client_point;
  e.window_geometry = {100, 100, 800, 600, 790, 520};
  return e;
}

}  // namespace larkpin::smart_capture::testing
