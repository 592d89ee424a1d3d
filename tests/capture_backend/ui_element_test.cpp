// Role words, the sensitive-element rule, element description and
// attribution to the target.

#include "capture_backend/ui_element.h"

#include <gtest/gtest.h>

namespace larkpin::capture_backend {
namespace {

using platform::AccessibleElementFacts;
using platform::ScreenRect;
using platform::WindowHandle;

// Checks how raw accessibility facts become a UiElement and whether that element belongs to the
// recorded target. role_word turns a control type into a word, is_sensitive_text searches the role
// and the name for the listed words, and describe_element combines both with the password flag,
// trimmed texts and the bounds. element_belongs_to_target then compares the element's process, or
// the window under the point, with the target. The role table has one word for each id from 50000
// to 50038.
TEST(RoleWords, TheTableFromButtonToSeparator) {
  const std::pair<std::int32_t, std::string_view> table[] = {
      {50000, "button"},      {50001, "calendar"},  {50002, "checkbox"},   {50003, "combobox"},
      {50004, "edit"},        {50005, "hyperlink"}, {50006, "image"},      {50007, "listitem"},
      {50008, "list"},        {50009, "menu"},      {50010, "menubar"},    {50011, "menuitem"},
      {50012, "progressbar"}, {50013, "radiobutton"}, {50014, "scrollbar"}, {50015, "slider"},
      {50016, "spinner"},     {50017, "statusbar"}, {50018, "tab"},        {50019, "tabitem"},
      {50020, "text"},        {50021, "toolbar"},   {50022, "tooltip"},    {50023, "tree"},
      {50024, "treeitem"},    {50025, "custom"},    {50026, "group"},      {50027, "thumb"},
      {50028, "datagrid"},    {50029, "dataitem"},  {50030, "document"},   {50031, "splitbutton"},
      {50032, "window"},      {50033, "pane"},      {50034, "header"},     {50035, "headeritem"},
      {50036, "table"},       {50037, "titlebar"},  {50038, "separator"}};
  for (const auto& [id, word] : table) EXPECT_EQ(role_word(id), word) << id;
  // The ids just before and just after the table, then values far below it: subtracting 50000 from
  // INT32_MIN would overflow, so the range must be checked before any index is computed.
  EXPECT_EQ(role_word(49999), std::nullopt);
  EXPECT_EQ(role_word(50039), std::nullopt);
  EXPECT_EQ(role_word(0), std::nullopt);
  EXPECT_EQ(role_word(INT32_MIN), std::nullopt);
}

TEST(SensitiveWords, InTheirOrder) {
  // Comparing the whole array fixes the number of words and their order as well as their spelling.
  EXPECT_EQ(kSensitiveWords, (std::array<std::string_view, 9>{"password", "passcode", "비밀번호", "암호", "secret",
                                                              "credit card", "card number", "cvv",
                                                              "security code"}));
}

TEST(SensitiveText, EveryWordFlagsInRoleOrName) {
  for (std::string_view word : kSensitiveWords) {
    // The word stands behind other text, so it has to be found anywhere in the string and not only
    // as the whole name.
    EXPECT_TRUE(is_sensitive_text(std::nullopt, std::string("Enter ") + std::string(word))) << word;
  }
  // Letter case is ignored: the list has "card number" in small letters.
  EXPECT_TRUE(is_sensitive_text(std::string("edit"), std::string("Card Number")));
  EXPECT_TRUE(is_sensitive_text(std::nullopt, std::string("Secret notes")));
  EXPECT_TRUE(is_sensitive_text(std::nullopt, std::string("새 비밀번호 확인")));
  EXPECT_TRUE(is_sensitive_text(std::string("edit"), std::string("암호 입력")));
  EXPECT_TRUE(is_sensitive_text(std::nullopt, std::string("CVV")));
  EXPECT_TRUE(is_sensitive_text(std::nullopt, std::string("PASSWORD")));
  EXPECT_FALSE(is_sensitive_text(std::string("button"), std::string("Save")));
  EXPECT_FALSE(is_sensitive_text(std::nullopt, std::nullopt));
  // Inner spaces count exactly: two spaces do not match "credit card", and a space inside a Korean
  // word breaks that match too.
  EXPECT_FALSE(is_sensitive_text(std::nullopt, std::string("credit  card")));
  EXPECT_FALSE(is_sensitive_text(std::nullopt, std::string("비밀 번호")));
  // The test text is the role word, one space and the name.
  EXPECT_TRUE(is_sensitive_text(std::string("credit"), std::string("card")));
  // The joined text is "card credit", which contains none of the listed words, so the order of
  // role and name matters.
  EXPECT_FALSE(is_sensitive_text(std::string("card"), std::string("credit")));
}

// Stands for an element whose queries all succeeded. The spaces around the automation id let the
// tests see the trimming, and the rectangle is given by its edges.
AccessibleElementFacts facts(std::optional<std::string> name, std::optional<std::int32_t> type) {
  AccessibleElementFacts f;
  f.name = std::move(name);
  f.control_type = type;
  f.automation_id = "  saveButton ";
  f.bounding_rectangle = ScreenRect{10, 20, 110, 50};
  f.is_password = false;
  f.process_id = 4242;
  return f;
}

TEST(DescribeElement, ReadsEveryProperty) {
  const UiElement e = describe_element(facts(std::string("  Save  "), 50000));
  EXPECT_EQ(e.name, "Save");
  EXPECT_EQ(e.role, "button");
  EXPECT_EQ(e.automation_id, "saveButton");
  // Edges become position and sides: 110 - 10 = 100 wide and 50 - 20 = 30 high.
  EXPECT_EQ(e.bounds, (FloatRect{10, 20, 100, 30}));
  EXPECT_EQ(e.process_id, 4242u);
  EXPECT_FALSE(e.sensitive);
  // From here on, fields for which these facts supply nothing must stay empty or absent.
  EXPECT_TRUE(e.ancestor_labels.empty());
  EXPECT_EQ(e.description, std::nullopt);
  EXPECT_EQ(e.fallback_description, std::nullopt);
  EXPECT_EQ(e.app_name, std::nullopt);
  EXPECT_EQ(e.window_title, std::nullopt);
}

TEST(DescribeElement, APasswordBoxIsSensitiveWhateverItsName) {
  // "edit Field 1" contains no listed word, so only the password flag can make this element
  // sensitive.
  auto f = facts(std::string("Field 1"), 50004);
  f.is_password = true;
  EXPECT_TRUE(describe_element(f).sensitive);
}

TEST(DescribeElement, AnEditNamedCardNumberIsSensitive) {
  const UiElement e = describe_element(facts(std::string("Card Number"), 50004));
  EXPECT_TRUE(e.sensitive);
  EXPECT_EQ(e.name, "Card Number");  // flagging changes no text
}

TEST(DescribeElement, AnUnknownControlTypeHasNoRoleButCanBeSensitive) {
  // 60000 lies outside the role table. Without a role the name alone is searched, and "Secret" in
  // it is enough.
  const UiElement e = describe_element(facts(std::string("Secret notes"), 60000));
  EXPECT_EQ(e.role, std::nullopt);
  EXPECT_TRUE(e.sensitive);
}

TEST(DescribeElement, EmptyRectangleGivesNoBounds) {
  auto f = facts(std::string("x"), 50020);
  // Left and right are both 10, so the width is 0. The second rectangle has its bottom at 5, above
  // its top at 10. Neither gives an area that could be painted over.
  f.bounding_rectangle = ScreenRect{10, 10, 10, 40};
  EXPECT_EQ(describe_element(f).bounds, std::nullopt);
  f.bounding_rectangle = ScreenRect{10, 10, 30, 5};
  EXPECT_EQ(describe_element(f).bounds, std::nullopt);
}

TEST(DescribeElement, BlankTextsAreAbsent) {
  auto f = facts(std::string("   "), 50004);
  // A text of nothing but white space becomes absent rather than an empty string, so callers need
  // to test for one case only.
  f.automation_id = "\t";
  const UiElement e = describe_element(f);
  EXPECT_EQ(e.name, std::nullopt);
  EXPECT_EQ(e.automation_id, std::nullopt);
}

TEST(DescribeElement, NamesLoseUnicodeWhiteSpaceAtBothEndsButNoOtherBytes) {
  struct Case {
    std::string name;
    std::optional<std::string> trimmed;
  };
  // Trimming has to work on whole UTF-8 sequences. Bytes that form no valid white space stay, and
  // they also shield what lies inside them: in "Save \xE3\x80" the cut-off sequence ends the text,
  // so the space before it is not at the end and is kept.
  const Case cases[] = {
      {"\xE3\x80\x80\xC2\xA0Save\xE2\x80\x83\xC2\x85", "Save"},
      {"\xE2\x80\xA8\t\xE3\x80\x80", std::nullopt},
      {" Save as\xE2\x80\xAF", "Save as"},
      // An overlong space and a lone continuation byte are no white space.
      {"\xC0\xA0Save\xC0\xA0", "\xC0\xA0Save\xC0\xA0"},
      {" \x80 ", "\x80"},
      {"Save \xE3\x80", "Save \xE3\x80"},
      {"\xA0 Save", "\xA0 Save"},
      {"\xE2\x80\x83\x80\x80", "\x80\x80"},
  };
  for (const Case& c : cases) {
    // Some of these names are not valid UTF-8, so a failure prints them through GoogleTest's own
    // printer instead of writing the raw bytes.
    EXPECT_EQ(describe_element(facts(c.name, 50000)).name, c.trimmed) << ::testing::PrintToString(c.name);
  }
}

TEST(DescribeElement, EachFailedPropertyLeavesOnlyItsOwnField) {
  AccessibleElementFacts f;  // every query failed
  const UiElement e = describe_element(f);
  // With no facts at all the result equals a default element, so a failed query neither sets a
  // field nor flags the element.
  EXPECT_EQ(e, UiElement{});
  // The name alone is now known. It is enough for the sensitive flag, although role and password
  // state are still missing.
  f.name = "Password";
  const UiElement named = describe_element(f);
  EXPECT_EQ(named.name, "Password");
  EXPECT_TRUE(named.sensitive);
  // Process id 0 is taken as unknown, so it is never compared with a target's process.
  f.process_id = 0;
  EXPECT_EQ(describe_element(f).process_id, std::nullopt);
}

// The window handle is always 1, which the window-based cases below rely on. The canvas size of
// 100 by 100 plays no part in the expected results.
ResolvedTarget target(TargetKind kind, std::optional<std::uint32_t> pid) {
  return ResolvedTarget{platform::WindowHandle{1}, pid, 100, 100, kind};
}

// Sets the process and nothing else. Without a point_hit, an element lacking a process is
// accepted, unlike the window-based elements of the next test.
UiElement of_process(std::optional<std::uint32_t> pid) {
  UiElement e;
  e.process_id = pid;
  return e;
}

TEST(BelongsToTarget, RulesApplyInOrder) {
  constexpr std::uint32_t own = 1000;
  // With no element, or one whose process is unknown, there is nothing to speak against the
  // target, so the click is kept.
  EXPECT_TRUE(element_belongs_to_target(target(TargetKind::Window, 5), std::nullopt, own));
  EXPECT_TRUE(element_belongs_to_target(target(TargetKind::Window, 5), of_process(std::nullopt), own));
  // The program's own process is refused before the kind of target is looked at: a display would
  // otherwise accept it, and so would a window target with that same process id.
  EXPECT_FALSE(element_belongs_to_target(target(TargetKind::Display, std::nullopt), of_process(own), own));
  EXPECT_FALSE(element_belongs_to_target(target(TargetKind::Window, own), of_process(own), own));
  // Displays and emulators take elements from any other process, without needing a process id of
  // their own.
  EXPECT_TRUE(element_belongs_to_target(target(TargetKind::Display, std::nullopt), of_process(7), own));
  EXPECT_TRUE(element_belongs_to_target(target(TargetKind::Emulator, std::nullopt), of_process(7), own));
  EXPECT_TRUE(element_belongs_to_target(target(TargetKind::Window, 7), of_process(7), own));
  EXPECT_FALSE(element_belongs_to_target(target(TargetKind::Window, 7), of_process(8), own));
  // An unknown target process never equals a known one, so the element is refused.
  EXPECT_FALSE(element_belongs_to_target(target(TargetKind::Window, std::nullopt), of_process(8), own));
  EXPECT_TRUE(element_belongs_to_target(target(TargetKind::MirroredDevice, 8), of_process(8), own));
  EXPECT_FALSE(element_belongs_to_target(target(TargetKind::MirroredDevice, 9), of_process(8), own));
}

// Where the accessibility layer gives nothing, the window under the point
// stands in. X11 windows need not name their process (xlogo does not), and
// the bare desktop has none: such a click is the target's only on the
// target's own window, so a click where a window on another desktop keeps
// its geometry is told from one on the window itself.
TEST(BelongsToTarget, AWindowBasedElementWithoutAProcessBelongsOnlyOnTheTargetsOwnWindow) {
  constexpr std::uint32_t own = 1000;
  const WindowHandle target_window{1};  // as target() makes it
  const WindowHandle other_window{2};
  // Pairs a target with the element found under the point; belongs is the expected answer.
  struct Case {
    TargetKind kind;
    std::optional<std::uint32_t> target_pid;
    UiElement element;
    bool belongs;
  };
  // The window decides only while the element names no process. For a target of process 7, another
  // window that names 7 belongs, while the target's own window naming 8 does not. If the target's
  // process is known but the element's is not, a different window or none at all is still refused.
  const Case cases[] = {
      {TargetKind::Window, std::nullopt, bare_element_at(target_window, std::nullopt), true},
      {TargetKind::Window, std::nullopt, bare_element_at(other_window, std::nullopt), false},
      {TargetKind::Window, std::nullopt, bare_element_at(std::nullopt, std::nullopt), false},  // bare desktop
      {TargetKind::Window, 7, bare_element_at(std::nullopt, std::nullopt), false},
      {TargetKind::Window, 7, bare_element_at(other_window, std::nullopt), false},
      {TargetKind::MirroredDevice, std::nullopt, bare_element_at(std::nullopt, std::nullopt), false},
      {TargetKind::MirroredDevice, std::nullopt, bare_element_at(target_window, std::nullopt), true},
      // A window naming its process is judged by the process, as before.
      {TargetKind::Window, 7, bare_element_at(other_window, 7u), true},
      {TargetKind::Window, 7, bare_element_at(target_window, 8u), false},
      {TargetKind::Window, own, bare_element_at(target_window, own), false},
      // A display takes every click but the program's own.
      {TargetKind::Display, std::nullopt, bare_element_at(std::nullopt, std::nullopt), true},
      {TargetKind::Display, std::nullopt, bare_element_at(other_window, std::nullopt), true},
      {TargetKind::Emulator, std::nullopt, bare_element_at(std::nullopt, std::nullopt), true},
  };
  for (const Case& c : cases) {
    // The message prints the kind, both process ids and the window's value, with 0 where the point
    // hit no window, so a failing row can be found in the table.
    EXPECT_EQ(element_belongs_to_target(target(c.kind, c.target_pid), c.element, own), c.belongs)
        << static_cast<int>(c.kind) << " " << ::testing::PrintToString(c.target_pid) << " "
        << ::testing::PrintToString(c.element.process_id) << " "
        << (c.element.point_hit && c.element.point_hit->window ? c.element.point_hit->window->value : 0);
  }
}

}  // namespace
}  // namespace larkpin::capture_backend
