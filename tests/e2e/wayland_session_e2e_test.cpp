// The program in a Wayland session, through the test host on weston's
// XWayland: it says desktop capture is not supported there and refuses to
// start one, rather than record black screenshots, while device capture
// through adb goes on. Beside it, the same host on Xvfb still captures.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "e2e/e2e_support.h"
#include "host/host_process.h"
#include "json/writer.h"
#include "support/fake_adb.h"
#include "support/weston_display.h"
#include "support/xvfb_display.h"

namespace larkpin {
namespace {

using host_client::HostProcess;
using e2e::ok_value;

// Builds the full expected reply, which the tests compare as exact text, so key order and spacing
// count. Only `supported` varies: the platform name and the other flags read the same in a refused
// Wayland session as on Xvfb.
std::string capture_support_answer(bool supported) {
  return std::string(R"({"ok":{"platform":"windows","supported":)") + (supported ? "true" : "false") +
         R"(,"minimumSystemVersion":"10","screenRecordingGranted":true,"inputMonitoringGranted":true,)"
         R"("accessibilityGranted":true,"targets":["window","display"],"videoCaptureSupported":true}})";
}

// Compared byte for byte with the host's answer. The two literals join into one string, so the
// space that ends the first one is part of the message.
constexpr char kWaylandRefusal[] =
    R"({"err":{"code":"unsupported_platform","message":"이 빌드는 X11 세션에서만 캡처를 지원합니다. )"
    R"(Wayland 세션에서는 화면과 입력을 읽을 수 없습니다.","recovery":"none"}})";

// Falls back to the whole answer when there is no string status, so a failed comparison prints
// what the host said instead of an empty text.
std::string status_of(const std::string& answer) {
  json::Value value = ok_value(answer);
  const json::Value* status = value.find("status");
  return status && status->is_string() ? status->as_string() : answer;
}

class WaylandSession : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    weston_ = test_support::WestonDisplay::start(&error);
    // A skip here also keeps the test body from running, so the tests may use `weston_` without
    // checking it.
    if (!weston_) GTEST_SKIP() << "no Wayland session: " << error;
    data_dir_ = host_client::temp_dir();
  }
  void TearDown() override {
    std::error_code ec;
    // TearDown runs after a skipped SetUp too, and then the path was never assigned. The
    // error_code overload does not throw, so a folder that cannot be removed does not fail the
    // test.
    if (!data_dir_.empty()) std::filesystem::remove_all(data_dir_, ec);
  }

  std::unique_ptr<test_support::WestonDisplay> weston_;
  std::filesystem::path data_dir_;
};

TEST_F(WaylandSession, CaptureSupportSaysUnsupportedOnXWaylandOnly) {
  std::string error;
  auto xvfb = test_support::XvfbDisplay::start(test_support::XvfbDisplay::WindowManager::None, &error);
  // Without Xvfb the whole test is skipped, the weston case included, because this returns before
  // the loop.
  if (!xvfb) GTEST_SKIP() << "no virtual display: " << error;
  struct Case {
    const char* what;
    test_support::Environment environment;
    bool supported;
  };
  const Case cases[] = {
      {"weston's XWayland", weston_->environment(), false},
      {"Xvfb", xvfb->environment(), true},
  };
  for (const Case& c : cases) {
    // The host lives for one round only, so the first is gone before the second opens the same
    // data folder.
    HostProcess host(data_dir_, c.environment);
    EXPECT_EQ(host.post("/invoke/capture_support"), capture_support_answer(c.supported)) << c.what;
  }
}

TEST_F(WaylandSession, TheDesktopCaptureCommandsRefuseAndTheOthersAnswerAsBefore) {
  HostProcess host(data_dir_, weston_->environment());
  struct Call {
    const char* command;
    const char* payload;
    std::string answer;
  };
  // One host answers these in order, so a refused command that still left a session behind would
  // show in the snapshot query near the end. The mirrored device is refused like the desktop
  // targets, although it names a device platform.
  const Call calls[] = {
      {"select_smart_capture_target", R"({"target":"display"})", kWaylandRefusal},
      {"select_smart_capture_target", R"({"target":"window","windowId":null})", kWaylandRefusal},
      {"select_mirrored_device_target", R"({"platform":"android"})", kWaylandRefusal},
      {"capture_with_picker", R"({"target":"display"})", kWaylandRefusal},
      {"start_smart_capture", "{}", kWaylandRefusal},
      // An argument that cannot be read is refused as before.
      {"capture_with_picker", R"({"target":"screen"})",
       R"({"err":"invalid args `target` for command `capture_with_picker`: unknown variant `screen`, expected `window` or `display`"})"},
      {"smart_capture_snapshot", "{}", R"({"ok":null})"},
      {"recoverable_sessions", "{}", R"({"ok":[]})"},
  };
  for (const Call& c : calls) {
    EXPECT_EQ(host.post(std::string("/invoke/") + c.command, c.payload), c.answer) << c.command << " " << c.payload;
  }
  // Asked again without a payload once all the refusals are over: still no session.
  EXPECT_EQ(host.post("/invoke/smart_capture_snapshot"), R"({"ok":null})");
}

TEST_F(WaylandSession, ADeviceCaptureThroughAdbStillRecordsSteps) {
  // The fake tool lives under the data folder, so TearDown removes it as well. The serial
  // emulator-5554 ties together the device list, the screen, the dumpsys text and the id in the
  // request below.
  test_support::FakeAdb adb(data_dir_ / "tools");
  adb.set_devices_output("List of devices attached\nemulator-5554          device model:sdk_gphone64_x86_64\n\n");
  adb.set_screen("emulator-5554", 540, 1200);
  adb.set_dumpsys("emulator-5554", "Input Manager State:\n    SurfaceOrientation: 0\n");
  std::string adb_path;
  // Writes the path with its quotes and escapes, which is why the request below adds only the
  // closing brace after it.
  json::append_json_string(adb_path, adb.program().native());
  HostProcess host(data_dir_, weston_->environment());

  EXPECT_EQ(status_of(host.post("/invoke/select_device_capture_target",
                                R"({"target":{"id":"emulator-5554","name":"sdk gphone64 x86 64","platform":"android",)"
                                R"("connection":"emulator"},"customAdbPath":)" + adb_path + "}")),
            "ready");
  // The steps depend on each other through the host's state: select gives ready, start gives
  // recording, a manual step leaves it recording, and finalize gives completed.
  EXPECT_EQ(status_of(host.post("/invoke/start_device_capture")), "recording");
  EXPECT_EQ(status_of(host.post("/invoke/create_manual_device_step")), "recording");
  EXPECT_EQ(status_of(host.post("/invoke/finalize_device_capture")), "completed");
}

// Not this file's session, but the same stand-in's other use: a display the
// capture cannot reach is said so, and the capability answer stays as it is.
TEST(UnreachableDisplay, TheDesktopCaptureSaysTheDisplayCannotBeCaptured) {
  const std::filesystem::path data_dir = host_client::temp_dir();
  {
    // The inner block ends the host before its data folder is removed.
    HostProcess host(data_dir, {{"DISPLAY", ""}});
    const std::string refused =
        R"({"err":{"code":"capture_failed","message":"화면을 캡처할 수 없습니다. 디스플레이에 연결하지 못했습니다 )"
        R"((the X display cannot be opened).","recovery":"none"}})";
    EXPECT_EQ(host.post("/invoke/select_smart_capture_target", R"({"target":"display"})"), refused);
    EXPECT_EQ(host.post("/invoke/start_smart_capture"), refused);
    // Refused here, whereas in the Wayland session the same command answers with an empty list.
    EXPECT_EQ(host.post("/invoke/recoverable_sessions"), refused);
    EXPECT_EQ(host.post("/invoke/capture_window_options"), R"({"ok":[]})");
    EXPECT_EQ(host.post("/invoke/capture_support"), capture_support_answer(true));
  }
  std::error_code ec;
  std::filesystem::remove_all(data_dir, ec);
}

}  // namespace
}  // namespace larkpin
