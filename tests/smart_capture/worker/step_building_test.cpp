// Step building on one session: the chain of assets, the trigger on the
// canvas, the page's own description, and what a failure leaves behind.

#include <gtest/gtest.h>

#include "json/de.h"
#include "smart_capture/session/session_fixture.h"
#include "smart_capture/worker/step_building.h"

namespace larkpin::smart_capture::testing {
namespace {

using capture_records::NativeStepType;

// Each successful commit that is not paused also captures a settled picture through the fixture's
// backend, so assets grow along with steps. The session starts with one asset, which serves as the
// first step's before picture.
class StepBuilding : public ::testing::Test {
 protected:
  // True means that nothing went wrong, not that a step was made: a paused session returns true as
  // well. Tests that care about the step therefore look at the session's steps too.
  bool commit(PendingEvent pending, std::optional<capture_records::CompanionSemanticEvent> page = std::nullopt) {
    return build_and_commit_step(f.services, f.target, *f.session, pending, page, offset);
  }
  // The coordinates are screen pixels, not canvas pixels. With the fixture's window at (100, 100),
  // click(200, 200) lands on canvas point (100, 100).
  static PendingEvent click(double x, double y) { return {0, 0, x, y, NativeStepType::Click, false}; }

  SessionFixture f;
  // Empty at the start of each test, and the same variable is handed to every commit of that test.
  std::optional<PageOffset> offset;
};

TEST_F(StepBuilding, CanvasPointIsClampedWhileThePointerKeepsItsOwnPlace) {
  // A 1920 × 1080 target at the origin maps screen pixels 1:1.
  f.backend.add_window(9, {0, 0, 1920, 1080}, kTargetProcess);
  // The window, the target and the session's canvas must all agree on 1920 × 1080, or the mapping
  // would no longer be 1:1 and the expected numbers would shift.
  f.target.handle = platform::WindowHandle{9};
  f.target.canvas_width = 1920;
  f.target.canvas_height = 1080;
  f.session->canvas = {1920, 1080, 30};
  ASSERT_TRUE(commit(click(-5, 2000)));
  const auto& trigger = f.session->steps.at(0).trigger;
  EXPECT_DOUBLE_EQ(trigger.x, 0);
  // The far edge is inclusive: 2000 is clamped to 1080, not 1079, which is why the normalized
  // value comes out as exactly 1.
  EXPECT_DOUBLE_EQ(trigger.y, 1080);
  EXPECT_DOUBLE_EQ(trigger.normalized_x, 0);
  EXPECT_DOUBLE_EQ(trigger.normalized_y, 1);
  const json::Value* pointer = trigger.interaction_context->find("pointer");
  ASSERT_NE(pointer, nullptr);
  EXPECT_DOUBLE_EQ(pointer->find("x")->as_number().as_f64(), -5);
  EXPECT_DOUBLE_EQ(pointer->find("y")->as_number().as_f64(), 2000);
  EXPECT_EQ(pointer->find("rect"), nullptr);  // no element, no rect member
}

TEST_F(StepBuilding, StepsChainTheirAssets) {
  ASSERT_TRUE(commit(click(200, 200)));
  ASSERT_TRUE(commit(click(300, 300)));
  const auto& steps = f.session->steps;
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[1].id, "step-0001");
  EXPECT_EQ(steps[1].index, 1u);
  // The after picture of one step is the before picture of the next. Step 0 ran from the initial
  // asset to 0001, so step 1 runs from 0001 to 0002.
  EXPECT_EQ(steps[1].before_asset_id, "asset-native-0001");
  EXPECT_EQ(steps[1].after_asset_id, "asset-native-0002");
  // Four digits is a minimum width: smaller numbers are padded with zeros, larger ones are written
  // in full and not cut.
  EXPECT_EQ(step_id(12345), "step-12345");
}

TEST_F(StepBuilding, ClickOutsideItsElementPointsAtTheElementsCentre) {
  f.probe.set_element_at([](double, double) {
    UiElement e;
    e.bounds = FloatRect{500, 500, 100, 40};
    e.name = "OK";
    e.role = "button";
    return std::optional<UiElement>(e);
  });
  ASSERT_TRUE(commit(click(200, 200)));
  const auto& trigger = f.session->steps.at(0).trigger;
  // The element's centre on the screen is (500 + 50, 500 + 20) = (550, 520). Taking off the
  // window's origin (100, 100) gives (450, 420); the click itself would have given (100, 100).
  EXPECT_DOUBLE_EQ(trigger.x, 450);
  EXPECT_DOUBLE_EQ(trigger.y, 420);
  EXPECT_EQ(trigger.label, "OK");
  EXPECT_EQ(trigger.role, "button");
  ASSERT_TRUE(trigger.rect);
  EXPECT_EQ(*trigger.rect, (capture_records::NativeRect{400, 400, 100, 40}));
}

TEST_F(StepBuilding, PageContextKeepsThePagesDescriptionButNotItsFacts) {
  auto page = page_event(capture_records::CompanionEventType::Click, capture_records::CompanionPoint{55, 65});
  page.accessible_name = "   ";
  json::Value context = json::Value::empty_object();
  json::Value target = json::Value::empty_object();
  target.insert_sorted("label", json::Value("from the page"));
  context.insert_sorted("target", std::move(target));
  // The recorder's own facts win over the page's: this 7 must come out as 1, while the label under
  // target is kept.
  context.insert_sorted("version", json::Value::unsigned_integer(7));
  context.insert_sorted("custom", json::Value());
  page.interaction_context = context;
  // The click and the page's point are the same place: 55 + 5 + 100 = 160 and 65 + 75 + 100 = 240,
  // using the default offset (5, 75) and the window's origin.
  ASSERT_TRUE(commit(click(160, 240), page));

  const auto& trigger = f.session->steps.at(0).trigger;
  EXPECT_EQ(trigger.label, "Click");  // three spaces are no name
  // The blank name is passed over only when choosing the label; the recorded accessible name stays
  // as the page sent it.
  EXPECT_EQ(trigger.accessible_name, "   ");
  const json::Value& ctx = *trigger.interaction_context;
  EXPECT_EQ(ctx.find("version")->as_number().as_f64(), 1);
  EXPECT_EQ(ctx.find("eventId")->as_string(), "step-0000");
  EXPECT_EQ(ctx.find("eventType")->as_string(), "click");
  EXPECT_EQ(ctx.find("target")->find("label")->as_string(), "from the page");
  EXPECT_EQ(ctx.find("custom"), nullptr);  // null members are dropped
  // Only nulls are dropped, so an empty list is still present in the context.
  EXPECT_TRUE(ctx.find("surroundings")->find("nearbyText")->as_array().empty());
}

TEST_F(StepBuilding, PageContextThatIsNoObjectIsIgnored) {
  auto page = page_event(capture_records::CompanionEventType::Click, capture_records::CompanionPoint{55, 65});
  page.interaction_context = json::Value("a string");
  ASSERT_TRUE(commit(click(160, 240), page));
  const json::Value& ctx = *f.session->steps.at(0).trigger.interaction_context;
  // The context is built as if the page had sent none, so the target's label is the fallback taken
  // from the event type.
  EXPECT_EQ(ctx.find("target")->find("label")->as_string(), "Click");
}

TEST_F(StepBuilding, PausedSessionMakesNoStepAndWritesNothing) {
  f.session->paused = true;
  f.session->status = SessionStatus::Paused;
  // A click during a pause is dropped quietly. Returning false here would make it look like a
  // failed session.
  EXPECT_TRUE(commit(click(200, 200)));
  EXPECT_TRUE(f.session->steps.empty());
  EXPECT_TRUE(f.journal_types().empty());
}

TEST_F(StepBuilding, SessionWithoutAnAssetFails) {
  f.session->assets.clear();
  // A step needs an earlier asset as its before picture, so an empty list is an error and not a
  // reason to start a new chain.
  EXPECT_FALSE(commit(click(200, 200)));
  EXPECT_EQ(f.session->status, SessionStatus::Failed);
  EXPECT_EQ(f.session->last_error, capture_records::CaptureCommandError::invalid_state("초기 screenshot이 없습니다."));
  ASSERT_FALSE(f.host.published().empty());
  EXPECT_EQ(f.host.published().back().status, SessionStatus::Failed);
}

TEST_F(StepBuilding, StepThatCannotBeJournaledFailsTheSessionAndIsAnnounced) {
  f.files.fail_journal_after(1);  // the asset's line goes in, the step's does not
  EXPECT_FALSE(commit(click(200, 200)));
  EXPECT_EQ(f.session->status, SessionStatus::Failed);
  EXPECT_TRUE(f.session->paused);
  ASSERT_TRUE(f.session->last_error);
  EXPECT_EQ(f.session->last_error->code, capture_records::CaptureErrorCode::DiskFull);
  EXPECT_EQ(f.session->assets.size(), 2u);  // the asset stays without a step
  // A step whose line was not written must not appear in memory either, or the session would list
  // a step its journal does not have.
  EXPECT_TRUE(f.session->steps.empty());
  ASSERT_FALSE(f.host.published().empty());
  EXPECT_EQ(f.host.published().back().status, SessionStatus::Failed);
  EXPECT_EQ(f.host.published().back().last_error, f.session->last_error);
}

// A page's context nested a hundred levels takes some fifty times its
// journal line in the manifest's indentation: the step the manifest could
// not list within its bound is refused before its line is written, and
// fails the session as a refused line does.
TEST_F(StepBuilding, StepTheManifestCouldNotListWithinItsBoundFailsTheSession) {
  f.session->file_bounds.manifest_bytes = 20 * 1024;
  // This ordinary step has to fit within the 20480 bytes, which shows that the next refusal comes
  // from the nested context and not from the bound being too small for any step.
  ASSERT_TRUE(commit(click(200, 200)));
  const auto lines_before = f.journal_types().size();
  auto page = page_event(capture_records::CompanionEventType::Click, capture_records::CompanionPoint{55, 65});
  // Written compactly, this context is only 209 bytes: 8 for the opening, 200 brackets and the
  // closing brace. The parser must accept the depth, since value() needs a parsed result.
  page.interaction_context = json::parse_value("{\"deep\":" + std::string(100, '[') + std::string(100, ']') + "}").value();

  EXPECT_FALSE(commit(click(300, 300), page));
  EXPECT_EQ(f.session->status, SessionStatus::Failed);
  EXPECT_EQ(f.session->last_error, (capture_records::CaptureCommandError{capture_records::CaptureErrorCode::FileWriteFailed,
                                                                         "File too large (os error 27)",
                                                                         capture_records::Recovery::Retry}));
  EXPECT_EQ(f.session->steps.size(), 1u);
  const auto types = f.journal_types();
  // The asset's line and the failed state, no step.
  EXPECT_EQ(std::vector<std::string>(types.begin() + static_cast<std::ptrdiff_t>(lines_before), types.end()),
            (std::vector<std::string>{"asset-committed", "state-changed"}));
  // The refused step must not be counted, and recording the failed state must not push the
  // manifest over its bound.
  EXPECT_LE(f.session->manifest_bytes, f.session->file_bounds.manifest_bytes);
}

TEST_F(StepBuilding, SensitiveElementIsRememberedAndMaskedFromThenOn) {
  UiElement password;
  password.bounds = FloatRect{200, 200, 100, 20};
  password.name = "Password";
  password.sensitive = true;
  // The lambda holds a reference to the local password, while the fixture outlives the test body.
  // Replacing the probe function before the second commit also ends that use.
  f.probe.set_element_at([&](double, double) { return std::optional<UiElement>(password); });
  ASSERT_TRUE(commit(click(210, 210)));
  f.probe.set_element_at([](double, double) { return std::nullopt; });
  ASSERT_TRUE(commit(click(600, 600)));
  ASSERT_EQ(f.session->surfaces.size(), 1u);
  const auto masked = f.backend.masked_lists();
  // There is one list for each saved picture, not for each grab of the settle loop, so two commits
  // give two lists.
  ASSERT_EQ(masked.size(), 2u);
  EXPECT_EQ(masked[1].size(), 1u);  // still masked in the later picture
}

struct GeometryCase {
  const char* name;
  capture_records::CompanionEventType type;
  bool sensitive;
  // Absent means that no focused element was found at all, not one without bounds.
  std::optional<FloatRect> focused_bounds;
  // Absent makes the mapping fall back to the default offset.
  std::optional<PageOffset> learned;
  std::optional<FloatRect> expected;
};

class TriggerGeometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(TriggerGeometry, PlacesThePageElementOnTheScreen) {
  const auto& c = GetParam();
  auto page = page_event(c.type, capture_records::CompanionPoint{10, 10});
  // In page coordinates. The default offset places it at x = 40 + 5 + 100 = 145 and y = 30 + 75 +
  // 100 = 205; the learned offset (10, 80) gives 150 and 210.
  page.target_rect = capture_records::CompanionRect{40, 30, 100, 20};
  page.sensitive = c.sensitive;
  std::optional<UiElement> focused;
  if (c.focused_bounds) {
    focused = UiElement{};
    focused->bounds = c.focused_bounds;
  }
  // A focused element is used for input only if its size is near the page's: 180 × 35 against 100
  // × 20 is accepted, 300 wide is not. A sensitive input without one covers every place the frame
  // allows: 800 - 790 adds 10 to the width, 600 - 520 adds 80 to the height, and the corner starts
  // at (140, 130), with no offset.
  UiElement element = map_trigger_geometry(page, focused, c.learned);
  EXPECT_EQ(element.bounds, c.expected);
  // The flag must survive the mapping, because it decides whether the element is remembered and
  // masked.
  EXPECT_EQ(element.sensitive, c.sensitive);
}

// Window at (100, 100), 800 × 600 outside, 790 × 520 inside: default offset (5, 75).
INSTANTIATE_TEST_SUITE_P(
    Cases, TriggerGeometry,
    ::testing::Values(
        GeometryCase{"ClickAtDefaultOffset", capture_records::CompanionEventType::Click, false, std::nullopt, std::nullopt,
                     FloatRect{145, 205, 100, 20}},
        GeometryCase{"ClickAtLearnedOffset", capture_records::CompanionEventType::Click, false, std::nullopt, PageOffset{10, 80},
                     FloatRect{150, 210, 100, 20}},
        GeometryCase{"InputWithAFittingElementUsesItsBounds", capture_records::CompanionEventType::Input, false,
                     FloatRect{300, 300, 180, 35}, std::nullopt, FloatRect{300, 300, 180, 35}},
        GeometryCase{"InputWithAnElementThreeTimesWiderUsesThePage", capture_records::CompanionEventType::Input, false,
                     FloatRect{300, 300, 300, 20}, std::nullopt, FloatRect{145, 205, 100, 20}},
        GeometryCase{"SensitiveInputCoversTheWholeFrame", capture_records::CompanionEventType::Input, true, std::nullopt,
                     std::nullopt, FloatRect{140, 130, 110, 100}},
        GeometryCase{"SensitiveClickUsesTheDefaultOffset", capture_records::CompanionEventType::Click, true, std::nullopt,
                     std::nullopt, FloatRect{145, 205, 100, 20}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RectClamp, ClipsToTheCanvasOrGivesNothing) {
  // The edges are clipped, not the size: x runs from -10 to 20 and keeps 0 to 20, y runs from 10
  // to 110 and keeps 10 to 50, leaving 20 × 40.
  EXPECT_EQ(clamp_rect_to_frame(100, 50, {-10, 10, 30, 100}), (FloatRect{0, 10, 20, 40}));
  // The left edge at 120 is already past the width of 100, so the result is empty and not a
  // rectangle of zero width.
  EXPECT_EQ(clamp_rect_to_frame(100, 50, {120, 10, 30, 10}), std::nullopt);
}

TEST(DropNullMembers, RemovesNullsAtEveryDepthAndKeepsEmptiedContainers) {
  json::Value inner = json::Value::empty_object();
  inner.insert_sorted("gone", json::Value());
  json::Array list;
  // Pushed as a copy, so the same object can be checked both inside an array and as a direct
  // member.
  list.push_back(inner);
  list.push_back(json::Value());
  json::Value root = json::Value::empty_object();
  root.insert_sorted("inner", inner);
  root.insert_sorted("list", json::Value(std::move(list)));
  drop_null_members(root);
  EXPECT_TRUE(root.find("inner")->as_object().empty());
  // Removing a null element would shift the positions of those after it. Objects inside the array
  // are still searched, as the next check shows.
  ASSERT_EQ(root.find("list")->as_array().size(), 2u);  // array elements stay, even null ones
  EXPECT_TRUE(root.find("list")->as_array()[0].as_object().empty());
}

}  // namespace
}  // namespace larkpin::smart_capture::testing
