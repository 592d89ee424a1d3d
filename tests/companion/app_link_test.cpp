// The companion's link inside the program: an accepted page event goes to
// whichever desktop capture the application's states hold, through the
// command layer's interface, and its answer comes back unchanged.

#include "companion/app_link.h"

#include <gtest/gtest.h>

#include "../commands/commands_harness.h"
#include "commands/refusing_capture.h"

namespace larkpin::companion {
namespace {

using larkpin::testing::Harness;

CompanionSemanticEvent page_input() {
  CompanionSemanticEvent event;
  event.event_id = "evt-1";
  event.event_type = CompanionEventType::Input;
  event.label = "검색";
  event.selector = "#q";
  event.target_rect = CompanionRect{1, 2, 3, 4};
  event.client_point = CompanionPoint{5, 6};
  event.window_geometry = CompanionWindowGeometry{10, 20, 820, 700, 800, 600};
  event.sensitive = true;
  return event;
}

const capture_records::CaptureCommandError kNoSession =
    capture_records::CaptureCommandError::invalid_state("활성 세션이 없습니다.");

// The harness's application again, with this desktop capture alone, or none.
void hold_only(Harness& h, std::shared_ptr<commands::SmartCaptureManager> capture) {
  h.app = std::make_unique<commands::App>(h.app->shell(), h.runtime);
  if (capture) h.app->states().manage<commands::SmartCaptureManager>(std::move(capture));
}

TEST(AppLink, APageEventReachesTheRegisteredCaptureInItsCaptureForm) {
  Harness h(false);
  AppCompanionEventForwarder forwarder(*h.app);
  ASSERT_TRUE(forwarder.forward_companion_event(page_input()).has_value());
  EXPECT_EQ(h.smart->page_events, std::vector<capture_records::CompanionSemanticEvent>{to_capture_event(page_input())});

  const capture_records::CaptureCommandError refusal =
      capture_records::CaptureCommandError::invalid_state("녹화 중일 때만 companion event를 받을 수 있습니다.");
  h.smart->next_error = refusal;
  auto refused = forwarder.forward_companion_event(page_input());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), refusal);
  EXPECT_EQ(h.smart->page_events.size(), 1u);
}

// Where the display cannot be captured, or no desktop capture is registered,
// no session can take the event.
TEST(AppLink, WithoutACapturableDisplayAPageEventFindsNoSession) {
  const capture_records::CaptureCommandError display_refusal = commands::unreachable_display_error();
  Harness behind(false);
  behind.smart->current = fakes::sample_snapshot(capture_records::SessionStatus::Recording);
  hold_only(behind, std::make_shared<commands::RefusingSmartCaptureManager>(display_refusal, behind.smart));
  Harness alone(false);
  hold_only(alone, std::make_shared<commands::RefusingSmartCaptureManager>(display_refusal));
  Harness none(false);
  hold_only(none, nullptr);

  for (Harness* h : {&behind, &alone, &none}) {
    auto refused = AppCompanionEventForwarder(*h->app).forward_companion_event(page_input());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), kNoSession);
  }
  EXPECT_TRUE(behind.smart->page_events.empty());
}

}  // namespace
}  // namespace larkpin::companion
