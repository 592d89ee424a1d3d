// The bridge between the page and the program: message reading, the grant
// check of shell operations by the calling window, commands passed on with
// their arguments, answers written as string literals, event subscriptions.

#include "platform/page_bridge/page_bridge.h"

#include <gtest/gtest.h>

#include "json/de.h"

namespace larkpin::page_bridge {
namespace {

// Feeds PageBridge raw message text with a caller, as a web view would, and looks at where the
// work ends up: window operations, invocations for the dispatcher, or scripts sent back to a view.
// The fixture records each of these in a vector, so tests check that nothing happened as well as
// what did. Window operations and subscriptions are answered during handle_message, while a
// command is answered only when its invocation's reply is used. The permission check runs on the
// authority built from the manifest, not on a fake. Script building and message parsing are also
// tested on their own.
struct RecordingWindows final : PageWindowOperations {
  std::vector<std::string> calls;
  // While this is set, an operation is still recorded in calls but answers with this text as its
  // error.
  std::optional<std::string> fail;
  platform::ShellResult result() {
    if (fail) return std::unexpected(*fail);
    return {};
  }
  platform::ShellResult set_title(std::string_view label, std::string_view title) override {
    calls.push_back("set_title " + std::string(label) + " " + std::string(title));
    return result();
  }
  platform::ShellResult begin_move(std::string_view label) override {
    calls.push_back("begin_move " + std::string(label));
    return result();
  }
  platform::ShellResult toggle_maximize(std::string_view label) override {
    calls.push_back("toggle_maximize " + std::string(label));
    return result();
  }
  // Records the first path only and ignores the image argument. With an empty list, at(0) throws,
  // so a test has to send at least one item.
  platform::ShellResult drag_out(std::string_view label, const std::vector<std::string>& paths, std::string_view) override {
    calls.push_back("drag_out " + std::string(label) + " " + paths.at(0));
    return result();
  }
};

// The order of the members matters: the bridge holds a reference to windows and callbacks that
// write to the two vectors, so it is declared after them, to be built later and destroyed first.
struct BridgeFixture : ::testing::Test {
  RecordingWindows windows;
  std::vector<std::pair<std::uint64_t, std::string>> answers;
  std::vector<page_bridge::Invocation> invocations;
  PageBridge bridge{std::make_shared<manifest::PermissionAuthority>(*manifest::build_permission_authority()),
                    [this](page_bridge::Invocation i) { invocations.push_back(std::move(i)); }, windows,
                    [this](std::uint64_t view, std::string script) { answers.emplace_back(view, std::move(script)); }};
  // The number is the view that answers and events go to, and the window label decides what is
  // granted. Two views may carry the same label, as the event test below does.
  BridgeCaller main{1, "main", "main"};
  BridgeCaller countdown{2, "countdown", "countdown"};
};

// The JSON text inside the answer's string literal, read back as the page would.
std::string literal_content(const std::string& script) {
  // The first comma follows the id or event name, and the last closing bracket ends the call, so
  // the same marks inside the text do not cut it short. From resolve(2, "null"); this takes "null"
  // with its quotes, and parsing gives null.
  auto comma = script.find(", ");
  auto end = script.rfind(");");
  auto value = json::parse_value(script.substr(comma + 2, end - comma - 2));
  return value && value->is_string() ? value->as_string() : "<not a string literal>";
}

TEST(BridgeScripts, CarryJsonTextAsAStringLiteral) {
  // The text already holds JSON escapes, such as a backslash followed by n. These must reach the
  // page as two characters, so the literal has to escape each backslash once more; the quotes
  // would otherwise end the literal early.
  std::string tricky = "{\"message\":\"완료할 세션이 없습니다.\\n\\\"</script>\\u2028\"}";
  std::string script = answer_script(false, 9, tricky);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(script.rfind("window.__larkpin_bridge.reject(9, \"", 0), 0u);
  EXPECT_EQ(literal_content(script), tricky);
  EXPECT_EQ(answer_script(true, 2, "null"), "window.__larkpin_bridge.resolve(2, \"null\");");
  EXPECT_EQ(event_script("desktop://shortcut", "{\"action\":\"toggle\"}"),
            "window.__larkpin_bridge.event(\"desktop://shortcut\", \"{\\\"action\\\":\\\"toggle\\\"}\");");
}

TEST(BridgeMessages, AreReadOrRefusedByTheirId) {
  // An invoke may have no args or args of any JSON type, while a window operation needs an object.
  // The id must be a whole number above zero: with id 6 and an unknown kind the error carries 6,
  // so the page can be told, while 0, -1, 1.5 or no id at all give 0 and leave nobody to answer.
  struct Case {
    std::string text;
    std::uint64_t error_id;  // 0 with ok: read; 0 without: dropped
    bool ok;
  } cases[] = {
      {R"({"id":1,"kind":"invoke","command":"capture_support","args":{}})", 0, true},
      {R"({"id":3,"kind":"listen","event":"smart-capture-updated"})", 0, true},
      {R"({"id":4,"kind":"window","op":"set_title","args":{"title":"T"}})", 0, true},
      {R"({"id":5,"kind":"invoke","command":"x"})", 0, true},
      {R"({"id":6,"kind":"nope"})", 6, false},
      {R"({"id":7,"kind":"invoke","args":{}})", 7, false},
      {R"({"id":8,"kind":"invoke","command":"x","args":[]})", 0, true},
      {R"({"id":8,"kind":"invoke","command":"x","args":"text"})", 0, true},
      {R"({"id":8,"kind":"window","op":"set_title","args":[]})", 8, false},
      {R"({"id":0,"kind":"invoke","command":"x"})", 0, false},
      {R"({"id":-1,"kind":"invoke","command":"x"})", 0, false},
      {R"({"id":1.5,"kind":"invoke","command":"x"})", 0, false},
      {R"({"kind":"invoke","command":"x"})", 0, false},
      {"not json", 0, false},
      {"[1]", 0, false},
  };
  for (const Case& c : cases) {
    auto parsed = parse_bridge_message(c.text);
    EXPECT_EQ(parsed.has_value(), c.ok) << c.text;
    if (!parsed) {
      EXPECT_EQ(parsed.error().id, c.error_id) << c.text;
    }
  }
}

TEST_F(BridgeFixture, CommandsReachTheDispatcherFromAnyWindowAndAreAnsweredOnce) {
  bridge.handle_message(main, R"({"id":1,"kind":"invoke","command":"set_start_delay","args":{"delay":"three"}})");
  bridge.handle_message(countdown, R"({"id":2,"kind":"invoke","command":"capture_support","args":{}})");
  ASSERT_EQ(invocations.size(), 2u);
  EXPECT_EQ(invocations[0].command, "set_start_delay");
  // std::get throws if the payload holds another alternative of the variant, which also fails the
  // test.
  const auto& args = std::get<json::Value>(invocations[0].payload);
  ASSERT_NE(args.find("delay"), nullptr);
  EXPECT_EQ(args.find("delay")->as_string(), "three");
  invocations[0].reply.resolve("{\"captureMode\":\"still\"}");
  // A reply can be settled once. This second resolve must leave no trace: three calls are made on
  // the replies, and two answers are expected.
  invocations[0].reply.resolve("\"again\"");
  invocations[1].reply.reject("\"no\"");
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].first, 1u);
  EXPECT_EQ(answers[0].second, answer_script(true, 1, "{\"captureMode\":\"still\"}"));
  // The answer goes to view 2, the one that sent the command, although it was view 1 that was
  // answered before.
  EXPECT_EQ(answers[1], (std::pair<std::uint64_t, std::string>{2, answer_script(false, 2, "\"no\"")}));
}

TEST_F(BridgeFixture, PayloadsThatAreNotObjectsReachTheDispatcherAsTheyCame) {
  bridge.handle_message(main, R"({"id":1,"kind":"invoke","command":"start_smart_capture","args":[1,2]})");
  bridge.handle_message(main, R"({"id":2,"kind":"invoke","command":"set_capture_mode","args":"still"})");
  bridge.handle_message(main, R"({"id":3,"kind":"invoke","command":"capture_support","args":null})");
  // The bridge does not judge the shape of a command's args; an array, a string and null arrive
  // unchanged, and nothing is answered until the dispatcher replies.
  ASSERT_EQ(invocations.size(), 3u);
  EXPECT_TRUE(std::get<json::Value>(invocations[0].payload).is_array());
  EXPECT_TRUE(std::get<json::Value>(invocations[1].payload).is_string());
  EXPECT_TRUE(std::get<json::Value>(invocations[2].payload).is_null());
  EXPECT_TRUE(answers.empty());
}

TEST_F(BridgeFixture, ShellOperationsRunOnlyForTheMainWindow) {
  const char* messages[] = {
      R"({"id":1,"kind":"listen","event":"smart-capture-updated"})",
      R"({"id":2,"kind":"window","op":"set_title","args":{"title":"Larkpin Desktop"}})",
      R"({"id":3,"kind":"window","op":"begin_move","args":{}})",
      R"({"id":4,"kind":"window","op":"toggle_maximize","args":{}})",
      R"({"id":5,"kind":"window","op":"drag_out","args":{"item":["/tmp/a.png"],"image":""}})",
      R"({"id":6,"kind":"unlisten","event":"smart-capture-updated"})",
  };
  // The labels Main and main2 show that the grant goes by the exact label, neither ignoring case
  // nor accepting a longer name that starts the same.
  for (BridgeCaller caller : {main, countdown, BridgeCaller{3, "Main", "Main"}, BridgeCaller{4, "main2", "main2"}}) {
    answers.clear();
    windows.calls.clear();
    for (const char* m : messages) bridge.handle_message(caller, m);
    // Refused messages are answered too, so a page without the grant does not wait forever; six
    // messages give six answers for every caller.
    ASSERT_EQ(answers.size(), 6u);
    bool granted = caller.window_label == "main";
    for (std::size_t i = 0; i < answers.size(); ++i) {
      EXPECT_EQ(answers[i].second.rfind(granted ? "window.__larkpin_bridge.resolve(" : "window.__larkpin_bridge.reject(", 0), 0u)
          << caller.window_label << " " << messages[i];
    }
    // Four of the six messages are window operations; listen and unlisten concern the bridge alone
    // and leave no call here. A refused caller must not reach the windows at all.
    EXPECT_EQ(windows.calls.size(), granted ? 4u : 0u) << caller.window_label;
  }
  EXPECT_TRUE(invocations.empty());
}

TEST_F(BridgeFixture, OperationsOutsideTheProtocolAreRefused) {
  // These are sent from the main window, which has the grants, so the refusal comes from the
  // operation's name and not from the caller.
  for (const char* op : {"close", "set_size", "open_devtools", "emit", "read_file", "set_icon_temp_dir", "menu_append"}) {
    answers.clear();
    bridge.handle_message(main, std::string(R"({"id":7,"kind":"window","op":")") + op + R"(","args":{}})");
    ASSERT_EQ(answers.size(), 1u);
    // The expected text keeps its own quotes because the error is itself a JSON string, carried
    // inside the string literal.
    EXPECT_EQ(literal_content(answers[0].second), "\"unknown window operation `" + std::string(op) + "`\"");
  }
  EXPECT_TRUE(windows.calls.empty());
}

TEST_F(BridgeFixture, AFailedOperationIsRefusedWithItsText) {
  // The operation is granted and run, so this covers a failure coming back from the window and not
  // from the permission check.
  windows.fail = "window `main` not found";
  bridge.handle_message(main, R"({"id":9,"kind":"window","op":"toggle_maximize","args":{}})");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].second, answer_script(false, 9, "\"window `main` not found\""));
}

TEST_F(BridgeFixture, EventsGoToThePagesThatListen) {
  // A second view with the label main: subscriptions are kept by view, so both must be listed.
  BridgeCaller second{5, "main", "main"};
  bridge.handle_message(main, R"({"id":1,"kind":"listen","event":"companion-updated"})");
  bridge.handle_message(second, R"({"id":1,"kind":"listen","event":"companion-updated"})");
  bridge.handle_message(countdown, R"({"id":1,"kind":"listen","event":"companion-updated"})");
  // View 2 is absent because the countdown window is not granted listening; its request was
  // refused and left no subscription.
  EXPECT_EQ(bridge.listeners_of("companion-updated"), (std::vector<std::uint64_t>{1, 5}));
  bridge.handle_message(second, R"({"id":2,"kind":"unlisten","event":"companion-updated"})");
  // The two views leave in different ways: view 5 by its own unlisten, view 1 by being forgotten
  // as a whole. If either way failed, the list would not be empty.
  bridge.forget_view(1);
  EXPECT_TRUE(bridge.listeners_of("companion-updated").empty());
  EXPECT_TRUE(bridge.listeners_of("smart-capture-updated").empty());
}

TEST_F(BridgeFixture, AMessageWithoutAnIdIsDropped) {
  bridge.handle_message(main, R"({"kind":"invoke","command":"capture_support"})");
  bridge.handle_message(main, "garbage");
  // Without a usable id the page has no pending call that an answer could settle, so the bridge
  // stays silent instead of rejecting.
  EXPECT_TRUE(answers.empty());
  EXPECT_TRUE(invocations.empty());
}

}  // namespace
}  // namespace larkpin::page_bridge
