// Timelines of the step worker on the fake clock: which events become one
// action, when it is committed, and how page events pair with OS events.

#include <gtest/gtest.h>

#include "smart_capture/session/session_fixture.h"

namespace larkpin::smart_capture::testing {
namespace {

using capture_records::NativeStepType;
namespace msg = worker_message;

// A step the worker must produce. In the cases below occurred_at_ms is the time of the last event
// merged into the action, not of the first: a burst at 0, 100 and 200 ms reports 200.
struct ExpectedStep {
  NativeStepType kind;
  std::uint64_t occurred_at_ms;
  std::uint64_t committed_at_ms;
};

// One scripted run, its times in milliseconds on the fake clock. An empty steps list demands that
// the events leave no step behind.
struct Timeline {
  const char* name;
  std::vector<std::pair<std::uint64_t, InputEvent>> events;
  std::vector<ExpectedStep> steps;
};

// Holds no state, since each case builds its own SessionFixture. The leading :: is needed: inside
// this namespace a bare testing names larkpin::smart_capture::testing, not GoogleTest's.
class WorkerTimeline : public ::testing::TestWithParam<Timeline> {};

// Repeats one event with both ends included: from 0 to 1530 by 30 gives 52 events, the last at
// 1530. The step must be above 0, or the loop does not advance.
std::vector<std::pair<std::uint64_t, InputEvent>> every(std::uint64_t from, std::uint64_t to, std::uint64_t step,
                                                        InputEvent event) {
  std::vector<std::pair<std::uint64_t, InputEvent>> out;
  for (std::uint64_t t = from; t <= to; t += step) out.emplace_back(t, event);
  return out;
}

// Plays the events through the worker, then compares the steps in order with the expected ones.
TEST_P(WorkerTimeline, CommitsTheActionsAtTheirQuietTicks) {
  SessionFixture f;
  ScriptedInbox inbox(f.clock);
  for (const auto& [at, event] : GetParam().events) inbox.at(at, msg::Input{event});
  // Stop commits whatever is pending, so it must lie well after the latest expected commit (2430
  // ms). Otherwise a missed quiet window could pass as a commit.
  inbox.at(6000, msg::Stop{});
  f.run_worker(inbox);

  const auto& expected = GetParam().steps;
  // Both sizes are asserted before the loop, because it indexes steps and commits by the expected
  // count.
  ASSERT_EQ(f.session->steps.size(), expected.size());
  const auto commits = f.commit_times_ms();
  ASSERT_EQ(commits.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(f.session->steps[i].step_type, expected[i].kind);
    EXPECT_EQ(f.session->steps[i].trigger.occurred_at_ms, expected[i].occurred_at_ms);
    EXPECT_EQ(commits[i], expected[i].committed_at_ms);
  }
}

// Screen point (400, 300) is canvas point (300, 200), well inside the target, so the position
// check does not drop it.
const InputEvent kClick = click_at(400, 300);

// The commit times follow from the quiet window after the last event: 250 ms for clicks (200 to
// 450), 400 for scrolls (300 to 700), 800 for typing (600 to 1400), and 50 once Enter is among the
// keys (930 to 980). A second action also waits for the picture before it: 300 ms of settling and
// 600 ms of spacing. So a first commit at 1530 puts the next at 1530 + 300 + 600 = 2430, though
// its own quiet window ended at 1930. The target covers screen x from 100 to 900, which leaves 50
// and 950 outside.
INSTANTIATE_TEST_SUITE_P(
    Actions, WorkerTimeline,
    ::testing::Values(
        Timeline{"ClickBurst", {{0, kClick}, {100, kClick}, {200, kClick}}, {{NativeStepType::Click, 200, 450}}},
        Timeline{"TypingWaitsOutItsQuietWindow",
                 {{0, key()}, {300, key()}, {600, key()}},
                 {{NativeStepType::Input, 600, 1400}}},
        Timeline{"EnterCommitsAtTheNextPause",
                 {{0, key()}, {300, key()}, {600, key()}, {900, key(true)}, {930, key()}},
                 {{NativeStepType::Input, 930, 980}}},
        Timeline{"ScrollsMerge",
                 {{0, scroll_at(400, 300)}, {100, scroll_at(400, 310)}, {300, scroll_at(400, 320)}},
                 {{NativeStepType::Scroll, 300, 700}}},
        // No quiet tick between scrolls 30 ms apart: the event past the
        // 1500 ms span starts the next action and commits the old one.
        Timeline{"ScrollBurstSplitsAtTheSpan",
                 every(0, 1530, 30, scroll_at(400, 300)),
                 {{NativeStepType::Scroll, 1500, 1530}, {NativeStepType::Scroll, 1530, 2430}}},
        Timeline{"ClicksEvery200msCutAtTheSpan",
                 every(0, 1800, 200, kClick),
                 {{NativeStepType::Click, 1400, 1500}, {NativeStepType::Click, 1800, 2400}}},
        Timeline{"AnotherKindCommitsThePendingAction",
                 {{0, kClick}, {100, scroll_at(400, 300)}},
                 {{NativeStepType::Click, 0, 100}, {NativeStepType::Scroll, 100, 1000}}},
        Timeline{"SpecialKeyCommitsAndMakesNoAction",
                 {{0, key()}, {100, key(false, true)}},
                 {{NativeStepType::Input, 0, 100}}},
        Timeline{"EventsOutsideTheTargetAreDropped", {{0, click_at(50, 50)}, {10, click_at(950, 300)}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The target's corner is at screen (100, 100), so the click at (160, 240) becomes canvas (60,
// 140).
TEST(StepWorker, ClickTriggerLiesWhereTheClickWasOnTheCanvas) {
  SessionFixture f;
  ScriptedInbox inbox(f.clock);
  inbox.at(0, msg::Input{click_at(160, 240)});
  inbox.at(1000, msg::Stop{});
  f.run_worker(inbox);
  ASSERT_EQ(f.session->steps.size(), 1u);
  const auto& step = f.session->steps[0];
  EXPECT_EQ(step.id, "step-0000");
  EXPECT_EQ(step.before_asset_id, "asset-native-0000");
  EXPECT_EQ(step.after_asset_id, "asset-native-0001");
  EXPECT_DOUBLE_EQ(step.trigger.x, 60);
  EXPECT_DOUBLE_EQ(step.trigger.y, 140);
  EXPECT_EQ(step.trigger.label, "Click");
  // Only the after picture is committed by this step; the before picture is asset 0000. The asset
  // goes into the journal ahead of the step that refers to it.
  EXPECT_EQ(f.journal_types(), (std::vector<std::string>{"asset-committed", "step-committed"}));
}

// Keys carry no position, so the trigger comes from the focused element. Its centre on the screen
// is (200 + 50, 200 + 10) = (250, 210), which is (150, 110) on the canvas.
TEST(StepWorker, TypedInputPointsAtTheCentreOfTheFocusedElement) {
  SessionFixture f;
  UiElement field;
  field.bounds = FloatRect{200, 200, 100, 20};
  field.name = "Search";
  field.process_id = kTargetProcess;
  f.probe.set_focused(field);
  ScriptedInbox inbox(f.clock);
  inbox.at(0, msg::Input{key(true)});
  inbox.at(1000, msg::Stop{});
  f.run_worker(inbox);
  ASSERT_EQ(f.session->steps.size(), 1u);
  EXPECT_DOUBLE_EQ(f.session->steps[0].trigger.x, 150);
  EXPECT_DOUBLE_EQ(f.session->steps[0].trigger.y, 110);
  EXPECT_EQ(f.session->steps[0].trigger.label, "Search");
}

// The click lies within the target's rectangle, so its position alone would let it through; the
// process id of the element under it is what drops it.
TEST(StepWorker, EventsInTheProgramsOwnWindowsAreDropped) {
  SessionFixture f;
  f.probe.set_element_at([](double, double) {
    UiElement own;
    own.process_id = fakes::FakeCaptureProbe::kOwnProcessId;
    return std::optional<UiElement>(own);
  });
  ScriptedInbox inbox(f.clock);
  inbox.at(0, msg::Input{kClick});
  inbox.at(1000, msg::Stop{});
  f.run_worker(inbox);
  EXPECT_TRUE(f.session->steps.empty());
}

// Typing alone would wait until 800 ms, so a commit at 100 can only come from Stop.
TEST(StepWorker, StopCommitsThePendingAction) {
  SessionFixture f;
  ScriptedInbox inbox(f.clock);
  inbox.at(0, msg::Input{key()});
  inbox.at(100, msg::Stop{});
  f.run_worker(inbox);
  ASSERT_EQ(f.session->steps.size(), 1u);
  EXPECT_EQ(f.commit_times_ms(), std::vector<std::uint64_t>{100});
}

// Flush comes before the typing window ends at 800 ms and long before Stop, so the commit at 100
// is its doing. The test keeps its own share of the reply in order to wait on it after the run.
TEST(StepWorker, FlushCommitsThePendingActionAndAnswers) {
  SessionFixture f;
  auto reply = std::make_shared<WorkerReply>();
  ScriptedInbox inbox(f.clock);
  inbox.at(0, msg::Input{key()});
  inbox.at(100, msg::Flush{ReplyHandle(reply)});
  inbox.at(2000, msg::Stop{});
  f.run_worker(inbox);
  reply->wait();  // returns at once: the worker answered
  EXPECT_EQ(f.commit_times_ms(), std::vector<std::uint64_t>{100});
}

TEST(StepWorker, PausedSessionTurnsNoInputIntoSteps) {
  SessionFixture f;
  ScriptedInbox inbox(f.clock);
  inbox.at(0, msg::Input{kClick});
  // The first click's window stays open until 250 ms, so at 100 the pause meets a pending action.
  // Both fields change under the session's mutex, so they are seen together.
  inbox.at(100, [&] {
    std::lock_guard lock(f.session->mutex);
    f.session->paused = true;
    f.session->status = SessionStatus::Paused;
  });
  inbox.at(200, msg::Input{kClick});
  inbox.at(1000, msg::Stop{});
  f.run_worker(inbox);
  // The click pending at the pause is taken by the next tick and lost; the
  // manager's pause flushes it before it sets the flag.
  EXPECT_TRUE(f.session->steps.empty());
  // No asset may be journalled either, not just no step.
  EXPECT_TRUE(f.journal_types().empty());
}

// A manual step has no quiet window and is committed at the time of the request. The trigger is
// the middle of the canvas, and the label is the general one when no element supplies a name.
TEST(StepWorker, ManualStepIsMadeAtTheCentreOfTheTarget) {
  SessionFixture f;
  ScriptedInbox inbox(f.clock);
  inbox.at(0, msg::ManualStep{});
  inbox.at(2000, msg::Stop{});
  f.run_worker(inbox);
  ASSERT_EQ(f.session->steps.size(), 1u);
  const auto& step = f.session->steps[0];
  EXPECT_EQ(step.step_type, NativeStepType::Manual);
  EXPECT_EQ(step.trigger.label, "Manual step");
  EXPECT_DOUBLE_EQ(step.trigger.x, 400);
  EXPECT_DOUBLE_EQ(step.trigger.y, 300);
  EXPECT_EQ(f.commit_times_ms(), std::vector<std::uint64_t>{0});
}

TEST(StepWorker, ManualStepTakesTheNameOfTheElementAtTheCentre) {
  SessionFixture f;
  // The button is centred on whatever point is asked for, so the trigger stays at canvas x 400 and
  // only the label changes.
  f.probe.set_element_at([](double x, double y) {
    UiElement button;
    button.name = "Save";
    button.bounds = FloatRect{x - 20, y - 10, 40, 20};
    button.process_id = kTargetProcess;
    return std::optional<UiElement>(button);
  });
  ScriptedInbox inbox(f.clock);
  inbox.at(0, msg::ManualStep{});
  inbox.at(2000, msg::Stop{});
  f.run_worker(inbox);
  ASSERT_EQ(f.session->steps.size(), 1u);
  EXPECT_EQ(f.session->steps[0].trigger.label, "Save");
  EXPECT_DOUBLE_EQ(f.session->steps[0].trigger.x, 400);
}

// Manual steps skip the quiet window, so the gap between these two commits comes from the spacing
// of the pictures alone.
TEST(StepWorker, AssetsStayAtLeast600msApart) {
  SessionFixture f;
  ScriptedInbox inbox(f.clock);
  inbox.at(0, msg::ManualStep{});
  inbox.at(10, msg::ManualStep{});
  inbox.at(5000, msg::Stop{});
  f.run_worker(inbox);
  ASSERT_EQ(f.session->steps.size(), 2u);
  const auto commits = f.commit_times_ms();
  ASSERT_EQ(commits.size(), 2u);
  // The first picture settled after its fourth grab at 300 ms; the second
  // waits 600 ms from there before its first grab.
  EXPECT_EQ(commits[0], 0u);
  EXPECT_EQ(commits[1], 900u);
}

TEST(StepWorker, ClosedTargetWindowFailsTheSessionWithinASecond) {
  SessionFixture f;
  ScriptedInbox inbox(f.clock);
  inbox.at(300, [&] { f.backend.close_window(kTargetWindow); });
  // Stop is far off on purpose: a clock at or below 1050 then proves that the worker ended by
  // itself after the window closed at 300.
  inbox.at(60000, msg::Stop{});
  f.run_worker(inbox);
  EXPECT_LE(f.clock.now_ms(), 1050u);
  EXPECT_EQ(f.session->status, SessionStatus::Failed);
  EXPECT_TRUE(f.session->paused);
  ASSERT_TRUE(f.session->last_error);
  EXPECT_EQ(*f.session->last_error,
            (capture_records::CaptureCommandError{capture_records::CaptureErrorCode::TargetClosed, "selected target is closed", capture_records::Recovery::ChooseAgain}));
  auto published = f.host.published();
  ASSERT_FALSE(published.empty());
  EXPECT_EQ(published.back().status, SessionStatus::Failed);
  // The failure is journalled as a change of state, with no step or asset beside it.
  EXPECT_EQ(f.journal_types(), std::vector<std::string>{"state-changed"});
}

// ---- page events of the companion extension ----

class PagePairing : public ::testing::Test {
 protected:
  // Must be declared before inbox, which is built from its clock; members are initialised in order
  // of declaration.
  SessionFixture f;
  ScriptedInbox inbox{f.clock};
  // The click lies 10 px right of and 80 px below where the default estimate
  // (5, 75) would put the page content.
  static constexpr capture_records::CompanionPoint kCalibrationClient{50, 60};
  // Screen (160, 240) is canvas (60, 140). Taking away the client point (50, 60) gives a page
  // offset of (10, 80), so a calibrated x offset reads 10 and an uncalibrated one 5.
  static InputEvent calibration_click() { return click_at(160, 240); }

  // A lone page click later on, whose step shows which offset was in force.
  double probe_offset_x() {
    // With no OS click near it, the page click is placed by the offset alone: client x 300 gives
    // canvas x 310 when calibrated and 305 by default. Queue a test's own events before calling
    // this, since it adds Stop and runs the worker.
    inbox.at(3000, msg::Companion{page_event(capture_records::CompanionEventType::Click, capture_records::CompanionPoint{300, 200})});
    inbox.at(6000, msg::Stop{});
    f.run_worker(inbox);
    return f.session->steps.back().trigger.x - 300;  // canvas x = screen x − 100
  }
};

// The limit is inclusive: exactly 500 ms apart still pairs. The click is used up by the
// calibration.
TEST_F(PagePairing, ViewportThenClickWithin500msCalibratesAndMakesNoStep) {
  inbox.at(0, msg::Companion{page_event(capture_records::CompanionEventType::Viewport, kCalibrationClient)});
  inbox.at(500, msg::Input{calibration_click()});
  EXPECT_DOUBLE_EQ(probe_offset_x(), 10);
  EXPECT_EQ(f.session->steps.size(), 1u);  // only the probe's own step
}

// At 100 ms the click is still inside its 250 ms window, so it can be withdrawn before it becomes
// a step.
TEST_F(PagePairing, ClickThenViewportDiscardsTheStillPendingClick) {
  inbox.at(0, msg::Input{calibration_click()});
  inbox.at(100, msg::Companion{page_event(capture_records::CompanionEventType::Viewport, kCalibrationClient)});
  EXPECT_DOUBLE_EQ(probe_offset_x(), 10);
  EXPECT_EQ(f.session->steps.size(), 1u);
}

// A click committed before the viewport event arrives moves the worker clock
// by its settling wait; the pair is judged by the time of handling.
TEST_F(PagePairing, ViewportHandledMoreThan500msAfterTheClickDoesNotPair) {
  inbox.at(0, msg::Input{calibration_click()});
  // The click is committed at 250 and its picture settles 300 ms later, so this message, due at
  // 400, is handled at about 550, past the limit.
  inbox.at(400, msg::Companion{page_event(capture_records::CompanionEventType::Viewport, kCalibrationClient)});
  EXPECT_DOUBLE_EQ(probe_offset_x(), 5);
  EXPECT_EQ(f.session->steps.size(), 2u);
}

TEST_F(PagePairing, MoreThan500msApartTheyDoNotPair) {
  inbox.at(0, msg::Companion{page_event(capture_records::CompanionEventType::Viewport, kCalibrationClient)});
  inbox.at(600, msg::Input{calibration_click()});
  EXPECT_DOUBLE_EQ(probe_offset_x(), 5);  // the default estimate
  EXPECT_EQ(f.session->steps.size(), 2u);  // the click became an ordinary step
}

TEST_F(PagePairing, PageClickWithin200msEnrichesTheOsClickStep) {
  // With the default offset (5, 75), client (55, 65) falls on canvas (60, 140), the very place of
  // the OS click.
  auto page = page_event(capture_records::CompanionEventType::Click, capture_records::CompanionPoint{55, 65});
  page.selector = "#buy";
  page.url = "https://shop.example/";
  page.label = "Buy now";
  inbox.at(0, msg::Input{calibration_click()});
  // The OS click is pending until 250 ms, so the page's selector, address and label can still go
  // into its step.
  inbox.at(150, msg::Companion{page});
  inbox.at(2000, msg::Stop{});
  f.run_worker(inbox);
  ASSERT_EQ(f.session->steps.size(), 1u);
  const auto& trigger = f.session->steps[0].trigger;
  EXPECT_EQ(trigger.selector, "#buy");
  EXPECT_EQ(trigger.url, "https://shop.example/");
  EXPECT_EQ(trigger.label, "Buy now");
}

// The OS click was committed at 250, so at 300 no pending action is left to enrich and the page
// click makes a second step.
TEST_F(PagePairing, PageClickAfterTheOsClickWasCommittedIsAStepOfItsOwn) {
  inbox.at(0, msg::Input{calibration_click()});
  inbox.at(300, msg::Companion{page_event(capture_records::CompanionEventType::Click, capture_records::CompanionPoint{55, 65})});
  inbox.at(2000, msg::Stop{});
  f.run_worker(inbox);
  EXPECT_EQ(f.session->steps.size(), 2u);
}

// A lone page click normally makes a step, as the probe above relies on, so the empty list here is
// due to the window geometry.
TEST_F(PagePairing, PageEventFromAnotherWindowIsDropped) {
  auto page = page_event(capture_records::CompanionEventType::Click, capture_records::CompanionPoint{55, 65});
  page.window_geometry.screen_x = 140;  // 40 px away from the target
  inbox.at(0, msg::Companion{page});
  inbox.at(2000, msg::Stop{});
  f.run_worker(inbox);
  EXPECT_TRUE(f.session->steps.empty());
}

}  // namespace
}  // namespace larkpin::smart_capture::testing
