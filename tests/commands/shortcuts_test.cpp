// The global shortcuts: registration, shortcut_bindings and the handler.

#include "commands_harness.h"

namespace larkpin::testing {
namespace {

using platform::Accelerator;
using platform::KeyState;
namespace mod = platform::modifier;

TEST(Shortcuts, BindingsInTableOrderWithRefusals) {
  Harness h;
  EXPECT_EQ(h.call("shortcut_bindings"), (page_bridge::Answer{true, "[]"}));
  // Has to come before registration, which is when the refusal takes effect.
  h.shell.refuse_accelerator(Accelerator{mod::kControl | mod::kShift, 'P'}, "taken by another program");
  register_default_shortcuts(*h.app);
  // The refused shortcut keeps its place in the list with registered set to false; it is not
  // dropped, and the one after it is still registered.
  EXPECT_EQ(h.call("shortcut_bindings"),
            (page_bridge::Answer{true, R"([{"accelerator":"Ctrl+Shift+R","action":"toggle","registered":true},)"
                          R"({"accelerator":"Ctrl+Shift+P","action":"pause","registered":false},)"
                          R"({"accelerator":"Ctrl+Shift+M","action":"manual","registered":true}])"}));
  // Three bindings less the refused one.
  EXPECT_EQ(h.shell.registered_accelerators().size(), 2u);
}

TEST(Shortcuts, PressEmitsOnceAndOnlyForBindings) {
  Harness h;
  register_default_shortcuts(*h.app);
  const Accelerator r{mod::kControl | mod::kShift, 'R'};
  // Seven calls give three events. The release is ignored, X has no binding, and modifiers must
  // match exactly: an added Alt with R, or M without Shift, does nothing.
  on_global_shortcut(*h.app, r, KeyState::Pressed);
  on_global_shortcut(*h.app, r, KeyState::Released);
  on_global_shortcut(*h.app, Accelerator{mod::kControl | mod::kShift | mod::kAlt, 'R'}, KeyState::Pressed);
  on_global_shortcut(*h.app, Accelerator{mod::kControl, 'M'}, KeyState::Pressed);
  on_global_shortcut(*h.app, Accelerator{mod::kControl | mod::kShift, 'X'}, KeyState::Pressed);
  on_global_shortcut(*h.app, Accelerator{mod::kControl | mod::kShift, 'M'}, KeyState::Pressed);
  on_global_shortcut(*h.app, Accelerator{mod::kControl | mod::kShift, 'P'}, KeyState::Pressed);
  auto events = h.shell.events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].name, "desktop://shortcut");
  EXPECT_EQ(events[0].payload, R"({"action":"toggle"})");
  // Events follow the order of the presses, so manual comes before pause although the table lists
  // pause first.
  EXPECT_EQ(events[1].payload, R"({"action":"manual"})");
  EXPECT_EQ(events[2].payload, R"({"action":"pause"})");
}

TEST(Shortcuts, AcceleratorTexts) {
  auto a = platform::parse_accelerator("Ctrl+Shift+R");
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(*a, (Accelerator{mod::kControl | mod::kShift, 'R'}));
  // The parsed value turns back into the same text.
  EXPECT_EQ(platform::accelerator_text(*a), "Ctrl+Shift+R");
  // An unknown modifier, or nothing after the last plus, fails the whole text; the valid part is
  // not returned.
  EXPECT_FALSE(platform::parse_accelerator("Ctrl+Hyper+R").has_value());
  EXPECT_FALSE(platform::parse_accelerator("Ctrl+Shift+").has_value());
}

}  // namespace
}  // namespace larkpin::testing
