// The program's desktop capture on a private display: made, it has reached
// nothing there; the commands that need the display reach it, and each first
// answer is the one of a capture set up from the start.

#include "desktop_capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../commands/commands_harness.h"
#include "capture_backend/window_catalogue.h"
#include "platform/linux/desktop/linux_process_info.h"
#include "platform/linux/desktop/x11_frame_source.h"
#include "platform/linux/desktop/x11_window_system.h"
#include "support/x_redirection.h"
#include "support/x_test_window_process.h"
#include "support/xvfb_display.h"

namespace larkpin::app {
namespace {

using larkpin::testing::Harness;
using test_support::XTestWindow;
using test_support::XvfbDisplay;

// The sockets this process holds open: a connection to the display is one.
int open_sockets() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path(), ec).string().starts_with("socket:")) ++count;
  }
  return count;
}

// What a catalogue over facilities set up from the start lists.
std::string listed_from_the_start(const std::string& display) {
  platform::linux_desktop::X11WindowSystem windows(display);
  platform::linux_desktop::X11FrameSource frames(display);
  EXPECT_TRUE(frames.uses_composite());
  platform::linux_desktop::LinuxProcessInfo processes;
  return capture_backend::capture_window_options_json(
      capture_backend::list_capture_windows(capture_backend::CaptureDesktop{windows, frames, processes}));
}

struct DesktopCaptureTest : ::testing::Test {
  std::unique_ptr<XvfbDisplay> display;
  std::optional<XTestWindow> window;
  Harness h{false};

  void SetUp() override {
    std::string error;
    display = XvfbDisplay::start(XvfbDisplay::WindowManager::None, &error);
    ASSERT_TRUE(display) << error;
    window = XTestWindow::open(display->name(), {.title = "Target", .x = 100, .y = 80, .width = 320, .height = 240},
                               &error);
    ASSERT_TRUE(window) << error;
    // The harness's shell and folders, with none of its fake managers.
    h.app = std::make_unique<commands::App>(h.app->shell(), h.runtime);
    h.app->states().manage<commands::SettingsManager>(h.settings);
  }

  bool redirected() const { return test_support::window_redirected(display->name(), window->id()); }
};

TEST_F(DesktopCaptureTest, IsMadeWithoutReachingTheDisplay) {
  const int sockets = open_sockets();
  auto capture = install_desktop_capture(*h.app, display->name());
  EXPECT_EQ(open_sockets(), sockets) << "a connection to the display";
  EXPECT_FALSE(redirected());
  // Whether the server lets the capture read it needs the display, not the pixels.
  const page_bridge::Answer support = h.call("capture_support");
  EXPECT_TRUE(support.ok);
  EXPECT_NE(support.json.find("\"supported\":true"), std::string::npos) << support.json;
  EXPECT_FALSE(redirected());
}

// A window list, a target and a start read window pixels: each sets them up
// before it answers, and answers as a capture set up from the start would.
TEST_F(DesktopCaptureTest, TheFirstCommandThatReadsPixelsSetsThemUpAndAnswersAsFromTheStart) {
  const std::string window_id = std::to_string(window->id());
  const std::string listed = listed_from_the_start(display->name());
  ASSERT_NE(listed.find("\"title\":\"Target\""), std::string::npos) << listed;
  struct Case {
    const char* command;
    std::string payload;
    std::string answer_holds;
  };
  const Case cases[] = {
      {"capture_window_options", "{}", listed},
      {"select_smart_capture_target", R"({"target":"window","windowId":")" + window_id + "\"}", "\"status\":\"ready\""},
      {"start_smart_capture", "{}", "\"status\":\"recording\""},
  };
  for (const Case& c : cases) {
    Harness fresh{false};
    fresh.app = std::make_unique<commands::App>(fresh.app->shell(), fresh.runtime);
    fresh.app->states().manage<commands::SettingsManager>(fresh.settings);
    fresh.app->states().manage<commands::CompanionManager>(fresh.companion);
    auto capture = install_desktop_capture(*fresh.app, display->name());
    // Another client's redirection lasts only as long as its connection.
    EXPECT_FALSE(redirected()) << c.command;
    const bool starts = std::string(c.command) == "start_smart_capture";
    // A start follows its target, whose selection set the pixels up already.
    if (starts) {
      ASSERT_TRUE(fresh.call("select_smart_capture_target", cases[1].payload).ok);
    }
    const page_bridge::Answer answer = fresh.call(c.command, c.payload);
    EXPECT_TRUE(answer.ok) << c.command << ": " << answer.json;
    EXPECT_NE(answer.json.find(c.answer_holds), std::string::npos) << c.command << ": " << answer.json;
    EXPECT_TRUE(redirected()) << c.command;
    if (starts) (void)fresh.call("finalize_smart_capture");
  }
}

// The first questions may come from several threads at once: the display is
// reached once, and each gets the answer it would have got alone.
TEST_F(DesktopCaptureTest, FirstQuestionsFromSeveralThreadsReachTheDisplayOnce) {
  const std::string listed = listed_from_the_start(display->name());
  auto capture = install_desktop_capture(*h.app, display->name());
  const int sockets = open_sockets();
  std::vector<std::string> answers(6);
  std::vector<std::thread> askers;
  for (std::size_t k = 0; k < answers.size(); ++k) {
    askers.emplace_back([&, k] {
      answers[k] = k % 2 == 0 ? h.call("capture_window_options").json : h.call("capture_support").json;
    });
  }
  for (std::thread& asker : askers) asker.join();
  for (std::size_t k = 0; k < answers.size(); k += 2) EXPECT_EQ(answers[k], listed);
  EXPECT_EQ(answers[1], answers[3]);
  EXPECT_EQ(open_sockets(), sockets + 2) << "one connection for the windows, one for their pixels";
}

}  // namespace
}  // namespace larkpin::app
