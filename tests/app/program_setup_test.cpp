// The setup hook the program and its test host both run, on the program's
// own managed states: what it sets up, where its links go, and how a failure
// reads at start-up.

#include "program_setup.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "../commands/commands_harness.h"
#include "fakes/fake_deep_links.h"
#include "fakes/memory_credential_store.h"

namespace larkpin::app {
namespace {

using larkpin::testing::Harness;

struct ProgramSetupTest : ::testing::Test {
  Harness h{false};
  fakes::FakeDeepLinks links;
  std::vector<std::string> seen;  // the links handed to the cloud client
  std::vector<std::string> stderr_lines;
  std::unique_ptr<ProgramStates> states;

  ProgramSetupTest() {
    // No display: the desktop capture is its stand-in, whatever the machine runs.
    ::unsetenv("DISPLAY");
    // The harness's shell and folders, with the program's states in place of its fakes.
    h.app = std::make_unique<commands::App>(h.app->shell(), h.runtime);
    auto installed = install_program_states(
        *h.app, StateFacilities{std::make_unique<fakes::MemoryCredentialStore>(),
                                [this](std::string_view url) { seen.emplace_back(url); }});
    EXPECT_TRUE(installed.has_value());
    if (installed) states = std::move(*installed);
  }

  SetupChoices choices(ListenerFailureText listener_failure) {
    return SetupChoices{0, listener_failure, [this](std::string_view line) { stderr_lines.emplace_back(line); }};
  }
};

TEST_F(ProgramSetupTest, SetsUpTheTrayShortcutsListenerAndLinksOfTheProgram) {
  ASSERT_TRUE(states);
  const std::string first = "larkpin://import?targetProjectId=project-7&expectedRevision=3";
  const std::string second = "larkpin://import?targetProjectId=project-8&expectedRevision=1";
  links.startup = std::vector<std::string>{first};
  links.registration_error = "xdg-mime exited with status 3";
  ProgramSetup setup(*states, choices(ListenerFailureText::SetupHookFailure));
  EXPECT_EQ(setup.companion_listener(), nullptr);

  ASSERT_TRUE(setup.run(*h.app, links).has_value());
  EXPECT_NE(h.app->try_state<commands::MenuBarState>(), nullptr);
  EXPECT_EQ(h.app->state<commands::ShortcutRegistry>().copy().size(), 3u);
  ASSERT_NE(setup.companion_listener(), nullptr);
  auto port = setup.companion_listener()->wait_until_bound();
  ASSERT_TRUE(port.has_value());
  EXPECT_NE(*port, 0);
  EXPECT_EQ(seen, std::vector<std::string>{first});
  EXPECT_EQ(stderr_lines, std::vector<std::string>{"could not register the larkpin:// scheme: xdg-mime exited with status 3\n"});

  on_second_instance(*h.app, {"/usr/bin/larkpin-desktop", second}, "/", setup.hooks());
  EXPECT_EQ(seen, (std::vector<std::string>{first, second}));
}

TEST_F(ProgramSetupTest, AFailedTrayIsTheSetupHooksFailureInEveryCaller) {
  ASSERT_TRUE(states);
  h.shell.fail_tray_build("no tray host");
  for (ListenerFailureText listener_failure : {ListenerFailureText::SetupHookFailure, ListenerFailureText::ListenerTextAlone}) {
    ProgramSetup setup(*states, choices(listener_failure));
    auto ran = setup.run(*h.app, links);
    ASSERT_FALSE(ran.has_value());
    EXPECT_EQ(ran.error(), "Failed to setup app: error encountered during setup hook: no tray host");
    EXPECT_EQ(setup.companion_listener(), nullptr);
  }
}

}  // namespace
}  // namespace larkpin::app
