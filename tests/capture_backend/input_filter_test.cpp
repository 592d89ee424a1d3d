// Which notifications become input events.

#include "capture_backend/input_filter.h"

#include <gtest/gtest.h>

namespace larkpin::capture_backend {
namespace {

using platform::KeyMessage;
using platform::KeyNotification;
using platform::MouseMessage;
using platform::MouseNotification;

// A plain key press with the cursor at (640, 360), unless a test says otherwise.
KeyNotification key(platform::VirtualKey vk, bool ctrl = false, bool shift = false,
                    KeyMessage message = KeyMessage::KeyDown) {
  return KeyNotification{message, vk, ctrl, shift, platform::ScreenPoint{640, 360}};
}

// These codes are dropped whatever the Ctrl and Shift flags say, so holding a modifier down does
// not add a step of its own.
TEST(KeyFilter, ModifierKeysAloneProduceNothing) {
  for (platform::VirtualKey vk : {16u, 17u, 91u, 92u, 160u, 161u, 162u, 163u}) {
    EXPECT_EQ(key_action(key(vk)), std::nullopt) << vk;
    EXPECT_EQ(key_action(key(vk, true, true)), std::nullopt) << vk;
  }
}

// Code 18 counts as a special key; 164 and 165 are still reported, but as ordinary input without
// the flag.
TEST(KeyFilter, AltIsReportedAndOnlyTheUnsidedCodeIsSpecial) {
  const auto alt = key_action(key(18));
  ASSERT_TRUE(alt);
  EXPECT_TRUE(alt->special_key);
  for (platform::VirtualKey vk : {164u, 165u}) {
    const auto sided = key_action(key(vk));
    ASSERT_TRUE(sided) << vk;
    EXPECT_FALSE(sided->special_key) << vk;
    EXPECT_EQ(sided->kind, NativeStepType::Input);
  }
}

// The key is dropped when Ctrl and Shift are both held. With one of them, or neither, M, P and R
// are input like other keys.
TEST(KeyFilter, TheProgramsOwnShortcutsProduceNothing) {
  for (platform::VirtualKey vk : {77u, 80u, 82u}) {  // M, P, R
    EXPECT_EQ(key_action(key(vk, true, true)), std::nullopt) << vk;
    EXPECT_TRUE(key_action(key(vk, true, false))) << "Ctrl alone " << vk;
    EXPECT_TRUE(key_action(key(vk, false, true))) << "Shift alone " << vk;
    EXPECT_TRUE(key_action(key(vk))) << vk;
  }
  // The same two modifiers with another letter still pass, so the rule depends on the letter too.
  EXPECT_TRUE(key_action(key('A', true, true)));
  EXPECT_TRUE(key_action(key('S', true, true)));
}

// Enter has a flag of its own and is not special, Tab and Escape are special and not Enter, and a
// letter sets neither.
TEST(KeyFilter, EnterTabAndEscapeFlags) {
  const auto enter = key_action(key(13));
  ASSERT_TRUE(enter);
  EXPECT_TRUE(enter->enter);
  EXPECT_FALSE(enter->special_key);
  for (platform::VirtualKey vk : {9u, 27u}) {
    const auto a = key_action(key(vk));
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->enter);
    EXPECT_TRUE(a->special_key);
  }
  const auto letter = key_action(key('K'));
  ASSERT_TRUE(letter);
  EXPECT_FALSE(letter->enter);
  EXPECT_FALSE(letter->special_key);
}

TEST(KeyFilter, KeyDownsOnlyAtTheCursor) {
  const auto a = key_action(key('A'));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->x, 640);
  EXPECT_EQ(a->y, 360);
  EXPECT_TRUE(key_action(key('A', false, false, KeyMessage::SystemKeyDown)));
  EXPECT_EQ(key_action(key('A', false, false, KeyMessage::KeyUp)), std::nullopt);
  EXPECT_EQ(key_action(key('A', false, false, KeyMessage::SystemKeyUp)), std::nullopt);
  // An unknown cursor position does not drop the key: it is reported at (0, 0).
  KeyNotification no_cursor = key('A');
  no_cursor.cursor.reset();
  EXPECT_EQ(key_action(no_cursor), (InputAction{NativeStepType::Input, 0, 0, false, false}));
}

// 0x1000D masked to sixteen bits is 0x0D, or 13, which is Enter. 0x20010 becomes 0x10, or 16, and
// is dropped as a modifier. The mask therefore has to come before the comparisons.
TEST(KeyFilter, OnlyTheLowSixteenBitsOfTheCodeCount) {
  const auto enter = key_action(key(0x1000D));
  ASSERT_TRUE(enter);
  EXPECT_TRUE(enter->enter);
  EXPECT_EQ(key_action(key(0x20010)), std::nullopt);  // Shift
}

// The position passes through unrounded, 12.5 included, and the two key flags stay false. Presses
// of buttons beyond the left, right and middle ones are ignored like moves and releases.
TEST(MouseFilter, PressesAreClicksWheelsAreScrollsTheRestIsIgnored) {
  const platform::ScreenPoint at{12.5, 34};
  for (auto m : {MouseMessage::LeftButtonDown, MouseMessage::RightButtonDown, MouseMessage::MiddleButtonDown}) {
    EXPECT_EQ(mouse_action(MouseNotification{m, at}), (InputAction{NativeStepType::Click, 12.5, 34, false, false}));
  }
  for (auto m : {MouseMessage::Wheel, MouseMessage::HorizontalWheel}) {
    EXPECT_EQ(mouse_action(MouseNotification{m, at}), (InputAction{NativeStepType::Scroll, 12.5, 34, false, false}));
  }
  for (auto m : {MouseMessage::ButtonUp, MouseMessage::Move, MouseMessage::OtherButtonDown}) {
    EXPECT_EQ(mouse_action(MouseNotification{m, at}), std::nullopt);
  }
}

}  // namespace
}  // namespace larkpin::capture_backend
