// The managed states the program and its test host both start from: every
// state a command or the setup hook reaches is there, the companion reads the
// credential store it is given, and links reach the cloud client that was
// registered, after whoever watches them.

#include "program_states.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "commands/dispatcher.h"
#include "commands/managers.h"
#include "commands/menu_bar.h"
#include "commands/settings.h"
#include "commands/shortcuts.h"
#include "fakes/fake_deep_links.h"
#include "fakes/fake_desktop_shell.h"
#include "fakes/memory_credential_store.h"
#include "lifecycle.h"
#include "platform/linux/files/posix_file_system.h"

namespace larkpin::app {
namespace {

struct ProgramStatesTest : ::testing::Test {
  std::filesystem::path data_dir = std::filesystem::temp_directory_path() /
                                   ("larkpin-program-states-" + std::to_string(::getpid()));
  fakes::FakeDesktopShell shell;
  platform::FixedAppPaths paths{data_dir};
  platform::PosixFileSystem files;
  commands::AsyncRuntime runtime{2, 2};
  std::unique_ptr<commands::App> app;
  fakes::MemoryCredentialStore* credentials = nullptr;  // owned by the states

  ProgramStatesTest() {
    // No display: the desktop capture is its stand-in, whatever the machine runs.
    ::unsetenv("DISPLAY");
    std::filesystem::create_directories(data_dir);
    commands::ShellFacilities f;
    f.windows = &shell;
    f.events = &shell;
    f.exit = &shell;
    f.opener = &shell;
    f.dialogs = &shell;
    f.tray = &shell;
    f.shortcuts = &shell;
    f.paths = &paths;
    f.files = &files;
    app = std::make_unique<commands::App>(f, runtime);
  }
  ~ProgramStatesTest() override {
    runtime.shutdown();
    std::error_code ec;
    std::filesystem::remove_all(data_dir, ec);
  }

  StateFacilities facilities() {
    auto store = std::make_unique<fakes::MemoryCredentialStore>();
    credentials = store.get();
    return StateFacilities{std::move(store), {}};
  }

  // A store holding an unbound pairing of this token, whose reads wait until
  // released, as a secret service waiting for its user does.
  StateFacilities facilities_waiting_with(const std::string& token) {
    StateFacilities given = facilities();
    credentials->put("com.larkpin.desktop", "chrome-companion",
                     "{\"installToken\":\"" + token + "\",\"extensionId\":null}");
    credentials->hold_reads();
    return given;
  }
};

TEST_F(ProgramStatesTest, EveryStateTheCommandsAndTheSetupHookReachIsManaged) {
  auto states = install_program_states(*app, facilities());
  ASSERT_TRUE(states.has_value()) << states.error();
  EXPECT_NE(app->try_state<commands::SmartCaptureManager>(), nullptr);
  EXPECT_NE(app->try_state<commands::CaptureWindowCatalog>(), nullptr);
  EXPECT_NE(app->try_state<commands::DeviceCaptureManager>(), nullptr);
  EXPECT_NE(app->try_state<commands::DesktopCloudManager>(), nullptr);
  EXPECT_NE(app->try_state<commands::CompanionManager>(), nullptr);
  EXPECT_NE(app->try_state<commands::SettingsManager>(), nullptr);
  EXPECT_NE(app->try_state<commands::ShortcutRegistry>(), nullptr);

  fakes::FakeDeepLinks links;
  LifecycleHooks hooks{(*states)->deep_link_handler(), nullptr, nullptr};
  ASSERT_TRUE(setup_app(*app, links, hooks).has_value());
  EXPECT_NE(app->try_state<commands::MenuBarState>(), nullptr);
  EXPECT_EQ(app->state<commands::ShortcutRegistry>().copy().size(), 3u);
}

TEST_F(ProgramStatesTest, TheCompanionTakesItsPairingFromTheGivenStore) {
  StateFacilities given = facilities();
  const std::string token(64, 'a');
  credentials->put("com.larkpin.desktop", "chrome-companion",
                   "{\"installToken\":\"" + token + "\",\"extensionId\":null}");
  auto states = install_program_states(*app, std::move(given));
  ASSERT_TRUE(states.has_value()) << states.error();
  EXPECT_EQ((*states)->companion().get(), &app->state<commands::CompanionManager>());
  EXPECT_NE(app->state<commands::CompanionManager>().snapshot().text.find("\"pairingCode\":\"" + token + "\""),
            std::string::npos);
}

// The program makes its states before its window: a secret service waiting
// for its user must not hold them up, nor change what the companion shows.
TEST_F(ProgramStatesTest, AreMadeWhileTheStoreWaitsAndTheCompanionShowsTheStoredPairing) {
  using namespace std::chrono_literals;
  const std::string token(64, 'b');
  StateFacilities given = facilities_waiting_with(token);
  auto installing = std::async(std::launch::async, [&] { return install_program_states(*app, std::move(given)); });
  EXPECT_EQ(installing.wait_for(5s), std::future_status::ready) << "made only once the store answered";
  EXPECT_TRUE(credentials->read_waits(5s));
  credentials->release_reads();
  auto states = installing.get();
  ASSERT_TRUE(states.has_value()) << states.error();
  EXPECT_NE(app->state<commands::CompanionManager>().snapshot().text.find("\"pairingCode\":\"" + token + "\""),
            std::string::npos);
}

// The page asks for the companion's state as it starts, from the main loop
// that also draws it: the command waits for the stored pairing off that loop,
// and answers with it once the store has.
TEST_F(ProgramStatesTest, TheCompanionsStateIsAnsweredOffTheMainLoopOnceTheStoreAnswers) {
  using namespace std::chrono_literals;
  const std::string token(64, 'c');
  StateFacilities given = facilities_waiting_with(token);
  auto states = install_program_states(*app, std::move(given));
  ASSERT_TRUE(states.has_value()) << states.error();
  auto answer = std::make_shared<std::promise<page_bridge::Answer>>();
  page_bridge::Reply reply([answer](page_bridge::Answer a) { answer->set_value(std::move(a)); });
  auto invoking = std::async(std::launch::async, [&] {
    commands::invoke_command(*app, page_bridge::Invocation{"companion_snapshot", page_bridge::Payload(json::Value()), reply});
  });
  EXPECT_EQ(invoking.wait_for(5s), std::future_status::ready) << "the caller waited for the store";
  credentials->release_reads();
  auto answered = answer->get_future();
  ASSERT_EQ(answered.wait_for(10s), std::future_status::ready);
  const page_bridge::Answer got = answered.get();
  EXPECT_TRUE(got.ok);
  EXPECT_NE(got.json.find("\"pairingCode\":\"" + token + "\""), std::string::npos) << got.json;
}

TEST_F(ProgramStatesTest, ALinkIsSeenThenHandedToTheRegisteredCloudClient) {
  StateFacilities given = facilities();
  std::vector<std::string> seen;
  std::vector<bool> cloud_had_it;
  given.deep_link_seen = [&](std::string_view url) {
    seen.emplace_back(url);
    cloud_had_it.push_back(app->state<commands::DesktopCloudManager>().snapshot().text.find("\"project-7\"") !=
                           std::string::npos);
  };
  auto states = install_program_states(*app, std::move(given));
  ASSERT_TRUE(states.has_value()) << states.error();
  const std::string link = "larkpin://import?targetProjectId=project-7&expectedRevision=3";
  (*states)->deep_link_handler()(*app, app->state<commands::DesktopCloudManager>(), link);
  EXPECT_EQ(seen, std::vector<std::string>{link});
  EXPECT_EQ(cloud_had_it, std::vector<bool>{false});
  EXPECT_NE(app->state<commands::DesktopCloudManager>().snapshot().text.find("\"project-7\""), std::string::npos);
}

}  // namespace
}  // namespace larkpin::app
