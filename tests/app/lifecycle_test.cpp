// The handlers around the command layer: the setup hook, second starts,
// links opened while running, closing the main window and the exit request.

#include "lifecycle.h"

#include <gtest/gtest.h>

#include "../commands/commands_harness.h"
#include "fakes/fake_deep_links.h"

namespace larkpin::app {
namespace {

using larkpin::testing::Harness;
using FakeLinks = fakes::FakeDeepLinks;

// Each test gets a fresh copy of this fixture, with the shell and links faked. The hooks only
// write down what they are given, so a test reads the outcome, and partly the order, from the
// vectors.
struct Lifecycle : ::testing::Test {
  Harness h{false};
  FakeLinks links;
  std::vector<std::string> handed;
  std::vector<std::string> stderr_lines;
  // Set it before setup_app runs. While it is empty the listener hook succeeds; otherwise its text
  // becomes the hook's error.
  std::optional<std::string> listener_failure;
  // How many start links had been handed on, and shortcuts registered, when the listener started.
  std::vector<std::pair<std::size_t, std::size_t>> listener_starts;
  // The lambdas capture this and write into the fields above, so a copy of the hooks must not be
  // called after the fixture is gone.
  LifecycleHooks hooks{[this](commands::App&, commands::DesktopCloudManager&, const std::string& url) { handed.push_back(url); },
                       [this](std::string_view line) { stderr_lines.emplace_back(line); },
                       [this](commands::App& app) -> std::expected<void, std::string> {
                         // After the settings and shortcuts, before the start links.
                         listener_starts.emplace_back(handed.size(),
                                                      app.state<commands::ShortcutRegistry>().copy().size());
                         // The start is recorded before this check, so a refused start still
                         // leaves an entry in listener_starts.
                         if (listener_failure) return std::unexpected(*listener_failure);
                         return {};
                       }};
};

TEST(DeepLinkArguments, TakeOnlyExactSchemePrefixesAfterTheFirst) {
  std::vector<std::string> args{"larkpin://first-is-the-program", "larkpin://import?targetProjectId=p&expectedRevision=3",
                                "LARKPIN://x", "larkpin:/x", "larkpin:", "larkpin://", "xlarkpin://y", "larkpin://b"};
  EXPECT_EQ(deep_link_arguments(args),
            (std::vector<std::string>{"larkpin://import?targetProjectId=p&expectedRevision=3", "larkpin://",
                                      "larkpin://b"}));
  EXPECT_TRUE(deep_link_arguments({"/usr/bin/larkpin-desktop"}).empty());
}

TEST_F(Lifecycle, SetupBuildsTheTrayRegistersShortcutsAndHandsOnStartLinks) {
  links.startup = std::vector<std::string>{"larkpin://pair?code=1", "larkpin://import?x=2"};
  ASSERT_TRUE(setup_app(*h.app, links, hooks).has_value());
  EXPECT_NE(h.app->try_state<commands::MenuBarState>(), nullptr);
  EXPECT_EQ(h.app->state<commands::ShortcutRegistry>().copy().size(), 3u);
  EXPECT_EQ(handed, (std::vector<std::string>{"larkpin://pair?code=1", "larkpin://import?x=2"}));
  // One pair means one listener start. Its 0 shows that neither start link had been handed on yet,
  // and its 3 that the shortcuts were already registered.
  EXPECT_EQ(listener_starts, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 3}}));
  EXPECT_TRUE(stderr_lines.empty());
}

TEST_F(Lifecycle, AListenerThatCannotStartStopsSetup) {
  listener_failure = "failed to start Chrome companion listener";
  links.startup = std::vector<std::string>{"larkpin://pair?code=1"};
  auto setup = setup_app(*h.app, links, hooks);
  ASSERT_FALSE(setup.has_value());
  EXPECT_EQ(setup.error(), "failed to start Chrome companion listener");
  // Start links are handed on only after the listener has started, so the waiting link is never
  // delivered.
  EXPECT_TRUE(handed.empty());
}

TEST_F(Lifecycle, AFailedRegistrationIsOneStandardErrorLineAndSetupGoesOn) {
  links.registration_error = "xdg-mime exited with status 3";
  ASSERT_TRUE(setup_app(*h.app, links, hooks).has_value());
  // The hook receives the finished line, with its prefix and the closing newline, so it can write
  // the text out unchanged.
  EXPECT_EQ(stderr_lines, std::vector<std::string>{"could not register the larkpin:// scheme: xdg-mime exited with status 3\n"});
  EXPECT_NE(h.app->try_state<commands::MenuBarState>(), nullptr);
}

TEST_F(Lifecycle, AFailedTrayStopsSetupWithItsText) {
  h.shell.fail_tray_build("no tray host");
  auto setup = setup_app(*h.app, links, hooks);
  ASSERT_FALSE(setup.has_value());
  // setup_app returns the bare tray error; the words in front of it come from setup_failure_text.
  EXPECT_EQ(setup_failure_text(setup.error()),
            "Failed to setup app: error encountered during setup hook: no tray host");
}

TEST_F(Lifecycle, ASecondStartHandsOnItsLinksInOrderThenShowsTheMainWindow) {
  h.shell.create_webview_window({.label = "main", .url = "index.html", .title = "Larkpin Desktop"});
  on_second_instance(*h.app, {"/usr/bin/larkpin-desktop", "larkpin://a", "LARKPIN://x", "larkpin://b"}, "/", hooks);
  EXPECT_EQ(handed, (std::vector<std::string>{"larkpin://a", "larkpin://b"}));
  auto calls = h.shell.window_calls();
  // Stepping back three from the end is valid only with at least three calls, so a shorter list
  // ends the test here. Only the tail is compared, which leaves out calls recorded earlier.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
            (std::vector<std::string>{"unminimize main", "show main", "focus main"}));
}

TEST_F(Lifecycle, OpenedLinkEventsNeedAWholeArrayOfUrls) {
  ASSERT_TRUE(setup_app(*h.app, links, hooks).has_value());
  // Setup is what puts the listener into the fake. The test stops here if it is missing, because
  // the loop below calls it directly.
  ASSERT_TRUE(links.listener);
  // A payload is taken whole or not at all. The third and fourth begin with a good link, yet the
  // number or non-URL after it discards that link too, and so does text after the closing bracket
  // in the last one.
  for (std::string_view payload : {"not json", "{\"a\":1}", "[\"larkpin://a\", 3]", "[\"larkpin://a\", \"not a url\"]",
                                   "[\"larkpin://a\"] x"}) {
    links.listener(payload);
  }
  EXPECT_TRUE(handed.empty());
  // Spaces around the array are allowed, unlike the trailing text above.
  links.listener(" [\"larkpin://a\", \"larkpin://b\"] ");
  EXPECT_EQ(handed, (std::vector<std::string>{"larkpin://a", "larkpin://b"}));
}

TEST_F(Lifecycle, ClosingTheMainWindowHidesItAndOthersAreLeftToTheShell) {
  // True means the close was dealt with here by hiding the window; false leaves the close to the
  // shell.
  EXPECT_TRUE(on_close_requested(*h.app, "main"));
  EXPECT_FALSE(on_close_requested(*h.app, "countdown"));
  auto calls = h.shell.window_calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "hide main"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "hide countdown"), 0);
}

TEST_F(Lifecycle, AnExitRequestIsRefusedOnlyWhileACaptureIsActive) {
  ASSERT_TRUE(setup_app(*h.app, links, hooks).has_value());
  EXPECT_FALSE(on_exit_requested(*h.app));
  // The answer follows the status last given to refresh_menu_bar: Recording turns it to true,
  // meaning refused, and Completed below turns it back.
  commands::refresh_menu_bar(*h.app, commands::CaptureSide::Desktop, capture_records::SessionStatus::Recording);
  EXPECT_TRUE(on_exit_requested(*h.app));
  auto events = h.shell.events();
  // Calling back() on an empty list is undefined, so the test stops first if no event was sent.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().name, "desktop://quit-blocked");
  EXPECT_EQ(events.back().payload, "{\"status\":\"recording\"}");
  commands::refresh_menu_bar(*h.app, commands::CaptureSide::Desktop, capture_records::SessionStatus::Completed);
  EXPECT_FALSE(on_exit_requested(*h.app));
}

}  // namespace
}  // namespace larkpin::app
