// A whole capture through the command layer on a real X server: choose a
// window, record a click and typing, finish, and check the capture folder.
#include <gtest/gtest.h>

#include <chrono>
#include <span>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "capture_records/capture_records.h"
#include "companion/fake_extension.h"
#include "e2e/e2e_support.h"
#include "host/host_process.h"
#include "support/atspi_bus.h"
#include "support/child_process.h"
#include "support/png_decode.h"
#include "support/x_test_window_process.h"
#include "support/xvfb_display.h"

namespace larkpin {
namespace {

using host_client::HostProcess;
using e2e::ok_value;
using e2e::read_file;
using e2e::sha256_hex;
using namespace std::chrono_literals;

// Gives each test a virtual X display with a window manager and a data folder of its own. Tests
// start a HostProcess on them, send it commands over HTTP and produce real input with xdotool.
// Since the host reacts in its own time, results are polled with a deadline instead of read once.
class DesktopCaptureEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here also keeps the test body from running, so no test has to check for a missing
    // display.
    if (!test_support::program_available("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    std::string error;
    // The window manager is read at this point, so a derived fixture must have chosen it by then.
    display_ = test_support::XvfbDisplay::start(window_manager_, &error);
    if (!display_) GTEST_SKIP() << "no virtual display: " << error;
    data_dir_ = host_client::temp_dir();
  }
  void TearDown() override {
    // TearDown also runs after a skip. With the error code, a removal that fails does not throw
    // out of it.
    std::error_code ec;
    std::filesystem::remove_all(data_dir_, ec);
  }

  void xdotool(const std::vector<std::string>& args) {
    // The first element is the program name, and the caller's arguments follow it unchanged. No
    // shell takes part, so they need no quoting.
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    // The display's environment directs the input to the virtual screen and not to the desktop of
    // whoever runs the tests. A failed ASSERT only leaves this helper, and the calling test goes
    // on.
    ASSERT_EQ(test_support::run_program(argv, display_->environment()), 0);
  }

  // Polls the snapshot until it has the steps or the time is up.
  json::Value wait_for_steps(HostProcess& host, std::uint64_t steps) {
    json::Value snapshot;
    // The deadline is 15 seconds. When it passes, the last snapshot is returned as it is, so
    // callers compare the step count themselves and print the snapshot on failure.
    for (auto until = std::chrono::steady_clock::now() + 15s; std::chrono::steady_clock::now() < until;) {
      snapshot = ok_value(host.post("/invoke/smart_capture_snapshot"));
      const json::Value* count = snapshot.find("stepCount");
      // At least the wanted number ends the wait. Callers then compare for equality, so a surplus
      // step is still noticed.
      if (count && count->as_number().u >= steps) break;
      std::this_thread::sleep_for(100ms);
    }
    return snapshot;
  }

  // The id of the listed window with the title, once the window manager has
  // framed it at least at the size; empty when it is not listed in 10 s.
  std::string listed_window_id(HostProcess& host, const std::string& title, std::uint64_t width,
                               std::uint64_t height) {
    // The catalogue is fetched anew on each round, because a new window may be listed before it
    // has reached its full size.
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
      json::Value windows = ok_value(host.post("/invoke/capture_window_options"));
      for (const json::Value& w : windows.as_array()) {
        // The size is a lower bound and not an exact match. A window still growing under the
        // window manager is passed over until it is large enough.
        if (w.find("title")->as_string() == title && w.find("width")->as_number().u >= width &&
            w.find("height")->as_number().u >= height) {
          return w.find("id")->as_string();
        }
      }
      std::this_thread::sleep_for(100ms);
    }
    return {};
  }

  // Waits until the catalogue lists the window with the title, or no longer
  // does.
  void wait_until_listed(HostProcess& host, const std::string& title, bool listed) {
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
      bool seen = false;
      const json::Value windows = ok_value(host.post("/invoke/capture_window_options"));
      for (const json::Value& w : windows.as_array()) {
        seen = seen || w.find("title")->as_string() == title;
      }
      // Works in both directions: with listed false, the wait ends as soon as no window has the
      // title.
      if (seen == listed) return;
      std::this_thread::sleep_for(100ms);
    }
    // Records the failure without ending the test, since a non-fatal check in a helper lets the
    // caller continue.
    ADD_FAILURE() << title << (listed ? " is not listed" : " is still listed");
  }

  // Switches to the desktop (0 is the first) and waits until the window with
  // the title is listed or left out as it should be there.
  void show_desktop(HostProcess& host, int desktop, const std::string& title, bool listed) {
    xdotool({"set_desktop", std::to_string(desktop)});
    // Without this wait a click could arrive before the host's view of the windows has caught up
    // with the switch.
    wait_until_listed(host, title, listed);
  }

  // Starts xlogo at 640 × 480 where the clicks below land, has the host
  // record its window and makes the first step with a click into it; the
  // window's id, or empty after a failure.
  std::string record_xlogo_with_one_step(HostProcess& host) {
    std::string error;
    // The content covers 200 to 840 across and 150 to 630 down, so the clicks at (500, 400) and
    // (520, 410) both fall inside it. The process is kept in a member because it has to outlive
    // this method.
    xlogo_ = test_support::ChildProcess::start(
        {{"xlogo", "-geometry", "640x480+200+150"}, display_->environment(), false, false, false}, &error);
    if (!xlogo_) {
      ADD_FAILURE() << error;
      return {};
    }
    // Asking for the full 640 × 480 holds the recording back until the window has settled.
    const std::string window_id = listed_window_id(host, "xlogo", 640, 480);
    if (window_id.empty()) {
      ADD_FAILURE() << "xlogo is not listed";
      return {};
    }
    std::string select = R"({"target":"window","windowId":)";
    // Adds the id as a quoted and escaped JSON string, so the text around it supplies no quotes of
    // its own.
    json::append_json_string(select, window_id);
    select += "}";
    // The target has to be selected before recording starts, and the click comes last. A click
    // made earlier would not be part of the capture.
    EXPECT_TRUE(ok_value(host.post("/invoke/select_smart_capture_target", select)).is_object());
    ok_value(host.post("/invoke/start_smart_capture"));
    xdotool({"mousemove", "500", "400", "click", "1"});
    // Callers start from exactly one step, so their later counts of 1 and 2 build on this.
    EXPECT_EQ(wait_for_steps(host, 1).find("stepCount")->as_number().u, 1u);
    return window_id;
  }

  // A click into where xlogo lies leaves the capture recording with the steps
  // it had.
  void expect_no_step_from_a_click(HostProcess& host, std::uint64_t steps) {
    // The point still lies within the rectangle that the window had. Only the window's absence can
    // explain that no step follows.
    xdotool({"mousemove", "520", "410", "click", "1"});
    std::this_thread::sleep_for(2000ms);  // longer than a click takes to commit
    json::Value snapshot = ok_value(host.post("/invoke/smart_capture_snapshot"));
    // The status is checked beside the count: a capture that had stopped would also show no new
    // step.
    EXPECT_EQ(snapshot.find("status")->as_string(), "recording") << json::to_compact_string(snapshot);
    EXPECT_EQ(snapshot.find("stepCount")->as_number().u, steps) << json::to_compact_string(snapshot);
  }

  void expect_a_step_from_a_click(HostProcess& host, std::uint64_t steps) {
    xdotool({"mousemove", "500", "400", "click", "1"});
    // The steps given are the total wanted after the click, not the number to be added.
    json::Value snapshot = wait_for_steps(host, steps);
    EXPECT_EQ(snapshot.find("status")->as_string(), "recording") << json::to_compact_string(snapshot);
    EXPECT_EQ(snapshot.find("stepCount")->as_number().u, steps) << json::to_compact_string(snapshot);
  }

  // Set before SetUp runs, as the display is started with this window manager.
  test_support::XvfbDisplay::WindowManager window_manager_ = test_support::XvfbDisplay::WindowManager::Openbox;
  std::unique_ptr<test_support::XvfbDisplay> display_;
  std::optional<test_support::ChildProcess> xlogo_;  // ends before its display
  // Handed to the host as its data folder. It is removed with everything in it after the test.
  std::filesystem::path data_dir_;
};

class DesktopCaptureOnTwoDesktops : public DesktopCaptureEndToEnd {
 protected:
  // Chosen in the constructor because SetUp of the base class starts the display, and a later
  // change would have no effect.
  DesktopCaptureOnTwoDesktops() { window_manager_ = test_support::XvfbDisplay::WindowManager::OpenboxTwoDesktops; }
};

TEST_F(DesktopCaptureEndToEnd, AWindowCaptureCommitsAClickAndTypingAsVerifiedSteps) {
  test_support::XTestWindowOptions options;
  options.title = "Larkpin end to end";
  options.x = 200;
  options.y = 150;
  options.width = 640;
  options.height = 480;
  options.colour = 0x3366cc;
  std::string error;
  auto window = test_support::XTestWindow::open(display_->name(), options, &error);
  ASSERT_TRUE(window) << error;
  HostProcess host(data_dir_, display_->environment());
  // The host reports its token when it is ready. Without one the commands below could not work, so
  // the ready line is printed instead.
  ASSERT_FALSE(host.token().empty()) << host.ready_line();

  // The catalogue lists the window once the window manager has framed it at
  // its full size; the host's own process has no window of its own.
  json::Value windows;
  std::string window_id;
  // Ends when the window is found or after 10 seconds. The last catalogue is kept outside the loop
  // so that the assertion below can print it.
  for (auto until = std::chrono::steady_clock::now() + 10s; window_id.empty() && std::chrono::steady_clock::now() < until;) {
    windows = ok_value(host.post("/invoke/capture_window_options"));
    for (const json::Value& w : windows.as_array()) {
      if (w.find("title")->as_string() == options.title && w.find("width")->as_number().u >= 640u &&
          w.find("height")->as_number().u >= 480u) {
        window_id = w.find("id")->as_string();
      }
    }
    if (window_id.empty()) std::this_thread::sleep_for(100ms);
  }
  ASSERT_FALSE(window_id.empty()) << json::to_compact_string(windows);

  std::string select = R"({"target":"window","windowId":)";
  json::append_json_string(select, window_id);
  select += "}";
  json::Value ready = ok_value(host.post("/invoke/select_smart_capture_target", select));
  ASSERT_TRUE(ready.is_object());
  EXPECT_EQ(ready.find("status")->as_string(), "ready");
  EXPECT_EQ(ready.find("targetKind")->as_string(), "window");
  // Selecting the target already takes a picture. It is the state before the first step, which is
  // why two steps end up with three assets.
  EXPECT_EQ(ready.find("assetCount")->as_number().u, 1u);
  json::Value recording = ok_value(host.post("/invoke/start_smart_capture"));
  EXPECT_EQ(recording.find("status")->as_string(), "recording");
  EXPECT_TRUE(recording.find("automaticSteps")->as_bool());

  xdotool({"mousemove", "500", "400", "click", "1"});
  std::this_thread::sleep_for(1200ms);  // a click commits after its quiet window and the settle
  // Seven keys 50 ms apart take about a third of a second and are expected as a single input step,
  // not one step per key.
  xdotool({"type", "--delay", "50", "larkpin"});
  json::Value two_steps = wait_for_steps(host, 2);
  // Fatal, because the checks of the manifest below go through the two steps one by one.
  ASSERT_EQ(two_steps.find("stepCount")->as_number().u, 2u) << json::to_compact_string(two_steps);

  json::Value done = ok_value(host.post("/invoke/finalize_smart_capture"));
  ASSERT_EQ(done.find("status")->as_string(), "completed") << json::to_compact_string(done);
  std::filesystem::path folder = done.find("directory")->as_string();

  // The journal's assets are the PNG files on disk, byte for byte.
  std::istringstream journal(read_file(folder / "journal.jsonl"));
  std::string line;
  std::vector<capture_records::NativeAsset> assets;
  // The journal holds one JSON record per line. Every line must parse, but only the records of
  // committed assets are collected.
  while (std::getline(journal, line)) {
    auto record = capture_records::JournalRecord::from_line(line);
    ASSERT_TRUE(record) << line;
    if (auto* committed = std::get_if<capture_records::AssetCommitted>(&record->value)) {
      assets.push_back(committed->asset);
    }
  }
  // One picture from the selection and one after each of the two steps.
  ASSERT_EQ(assets.size(), 3u);
  for (const auto& asset : assets) {
    // The path in the record is relative to the capture folder.
    std::string png = read_file(folder / asset.file_path);
    // The hash is taken over the file as stored, so any later change to it would show. Decoding it
    // then confirms that the recorded size is that of the picture itself.
    EXPECT_EQ(sha256_hex(png), asset.sha256) << asset.file_path;
    auto image = test_support::decode_png(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
    ASSERT_TRUE(image) << asset.file_path;
    EXPECT_EQ(image->width, asset.width);
    EXPECT_EQ(image->height, asset.height);
  }

  auto manifest_value = json::parse_value(read_file(folder / "manifest-v1.json"));
  ASSERT_TRUE(manifest_value);
  // Reads the manifest through its typed record, so a missing or misnamed field fails here with a
  // message instead of at a later check.
  auto manifest = json::from_value<capture_records::NativeCaptureManifestV1>(*manifest_value);
  ASSERT_TRUE(manifest) << manifest.error().to_string();
  ASSERT_EQ(manifest->steps.size(), 2u);
  EXPECT_EQ(manifest->steps[0].step_type, capture_records::NativeStepType::Click);
  EXPECT_EQ(manifest->steps[1].step_type, capture_records::NativeStepType::Input);
  for (std::size_t k = 0; k < manifest->steps.size(); ++k) {
    const auto& step = manifest->steps[k];
    EXPECT_EQ(step.index, k);
    // Neighbouring steps share a picture: step 0 goes from asset 0 to asset 1, and step 1 from
    // asset 1 to asset 2. What follows one step is what precedes the next.
    EXPECT_EQ(step.before_asset_id, manifest->assets[k].id);
    EXPECT_EQ(step.after_asset_id, manifest->assets[k + 1].id);
    // Normalized positions are fractions of the picture and must stay between 0 and 1, for the
    // typing step as well as for the click.
    EXPECT_GE(step.trigger.normalized_x, 0.0);
    EXPECT_LE(step.trigger.normalized_x, 1.0);
    EXPECT_GE(step.trigger.normalized_y, 0.0);
    EXPECT_LE(step.trigger.normalized_y, 1.0);
  }
  // The click landed 300 × 250 pixels into the window's content.
  const auto& click = manifest->steps[0].trigger;
  // The expected fractions are 300 / 640 = 0.469 and 250 / 480 = 0.521. The tolerances come to
  // about 32 pixels across and 38 down, which leaves room for the window's frame.
  EXPECT_NEAR(click.x / manifest->canvas.width, 300.0 / options.width, 0.05);
  EXPECT_NEAR(click.y / manifest->canvas.height, 250.0 / options.height, 0.08);
}

// The companion extension reports the click's page element shortly after
// the click itself (the worker joins a page event to an OS event of its kind
// within 200 ms): the two make one step that carries the page's details.
TEST_F(DesktopCaptureEndToEnd, AClickAndItsPageEventMakeOneStepWithThePagesDetails) {
  test_support::XTestWindowOptions options;
  options.title = "Larkpin page";
  options.x = 200;
  options.y = 150;
  options.width = 640;
  options.height = 480;
  options.colour = 0x33aa66;
  std::string error;
  auto window = test_support::XTestWindow::open(display_->name(), options, &error);
  ASSERT_TRUE(window) << error;
  HostProcess host(data_dir_, display_->environment());
  // The extension connects to a port of its own, and 0 would mean that there is none to connect
  // to.
  ASSERT_NE(host.companion_port(), 0) << host.ready_line();

  std::string window_id;
  for (auto until = std::chrono::steady_clock::now() + 10s; window_id.empty() && std::chrono::steady_clock::now() < until;) {
    json::Value windows = ok_value(host.post("/invoke/capture_window_options"));
    for (const json::Value& w : windows.as_array()) {
      if (w.find("title")->as_string() == options.title && w.find("width")->as_number().u >= 640u) {
        window_id = w.find("id")->as_string();
      }
    }
    if (window_id.empty()) std::this_thread::sleep_for(100ms);
  }
  ASSERT_FALSE(window_id.empty());
  std::string select = R"({"target":"window","windowId":)";
  json::append_json_string(select, window_id);
  select += "}";
  ASSERT_TRUE(ok_value(host.post("/invoke/select_smart_capture_target", select)).is_object());
  // Recording starts before the extension says hello, because the answer to hello is expected to
  // carry a session token only while a capture is running.
  ok_value(host.post("/invoke/start_smart_capture"));

  json::Value companion = ok_value(host.post("/invoke/companion_snapshot"));
  ASSERT_TRUE(companion.find("pairingCode")) << json::to_compact_string(companion);
  // The pairing code serves as the install token in every message that the extension sends.
  const std::string install_token = companion.find("pairingCode")->as_string();
  // 32 letters from a to p, the form of a Chrome extension id.
  const std::string extension_id = "abcdefghijklmnopabcdefghijklmnop";
  companion::testing::FakeExtension extension;
  ASSERT_TRUE(extension.connect(host.companion_port()));
  extension.send(R"({"protocolVersion":1,"extensionId":")" + extension_id + R"(","installToken":")" + install_token +
                 R"(","sequence":0,"message":{"type":"hello"}})");
  // If no answer arrives, the empty text fails to parse and the assertion below reports it, so a
  // missing reply needs no check of its own.
  auto paired = json::parse_value(extension.receive().value_or(""));
  ASSERT_TRUE(paired && paired->find("sessionToken")) << "a recording capture is announced at hello";
  // Needed in the messages after hello. The page event below carries it together with the install
  // token.
  const std::string session_token = paired->find("sessionToken")->as_string();

  xdotool({"mousemove", "500", "400", "click", "1"});
  // Puts the page event after the click but well inside the 200 ms in which the two are joined.
  std::this_thread::sleep_for(100ms);
  // The page as the browser sees it: its content fills the window, and the
  // pointer is 300 × 250 into it, as the click was.
  extension.send(R"({"protocolVersion":1,"extensionId":")" + extension_id + R"(","installToken":")" + install_token +
                 R"(","sessionToken":")" + session_token +
                 R"(","sequence":1,"message":{"type":"semantic-event","payload":{"event":{)"
                 R"("eventId":"click-1","eventType":"click","occurredAtMs":1,"url":"https://example.test/search",)"
                 R"("selector":"#search-button","label":"검색 버튼","role":"button",)"
                 R"("targetRect":{"x":280,"y":230,"width":40,"height":40},"clientPoint":{"x":300,"y":250},)"
                 R"("viewport":{"width":640,"height":480,"devicePixelRatio":1},)"
                 R"("windowGeometry":{"screenX":200,"screenY":150,"outerWidth":640,"outerHeight":480,"innerWidth":640,"innerHeight":480},)"
                 R"("sensitive":false,"tabId":1,"windowId":1}}}})");
  // The acknowledgement names the sequence number of the event. The whole text is compared, so a
  // refusal or an extra field would fail here.
  EXPECT_EQ(extension.receive(), std::string(R"({"acceptedSequence":1,"protocolVersion":1,"type":"ack"})"));

  json::Value one_step = wait_for_steps(host, 1);
  ASSERT_EQ(one_step.find("stepCount")->as_number().u, 1u) << json::to_compact_string(one_step);
  // Waiting for one step would also succeed if a second were still to come. The pause gives it
  // time to appear before the final count.
  std::this_thread::sleep_for(1000ms);  // nothing more follows
  json::Value done = ok_value(host.post("/invoke/finalize_smart_capture"));
  ASSERT_EQ(done.find("status")->as_string(), "completed") << json::to_compact_string(done);
  EXPECT_EQ(done.find("stepCount")->as_number().u, 1u) << "the click and its page event are one step";
  std::filesystem::path folder = done.find("directory")->as_string();
  auto manifest = json::from_value<capture_records::NativeCaptureManifestV1>(
      *json::parse_value(read_file(folder / "manifest-v1.json")));
  ASSERT_TRUE(manifest);
  ASSERT_EQ(manifest->steps.size(), 1u);
  const auto& trigger = manifest->steps[0].trigger;
  EXPECT_EQ(manifest->steps[0].step_type, capture_records::NativeStepType::Click);
  // Label, selector and address can only come from the page event, as the click on the X server
  // knows none of them.
  EXPECT_EQ(trigger.label, "검색 버튼");
  EXPECT_EQ(trigger.selector, std::optional<std::string>("#search-button"));
  EXPECT_EQ(trigger.url, std::optional<std::string>("https://example.test/search"));
  // Fatal because the rectangle is dereferenced below.
  ASSERT_TRUE(trigger.rect) << "the page's element rectangle, on the canvas";
  // The element lies around the click, whichever way the frame is counted.
  EXPECT_LE(trigger.rect->x, trigger.x);
  EXPECT_GE(trigger.rect->x + trigger.rect->width, trigger.x);
  EXPECT_LE(trigger.rect->y, trigger.y);
  EXPECT_GE(trigger.rect->y + trigger.rect->height, trigger.y);
  // The element is 40 wide on the page. A limit of 120 allows for scaling and still rules out the
  // rectangle of the whole window, which is 640 wide.
  EXPECT_LT(trigger.rect->width, 120.0);
  // The finished capture closed the companion session.
  auto closed = json::parse_value(extension.receive().value_or(""));
  ASSERT_TRUE(closed);
  // The message no longer has a sessionToken, which is how the extension learns that the session
  // is over.
  EXPECT_EQ(json::to_compact_string(*closed), R"({"protocolVersion":1,"type":"session"})");
}

TEST_F(DesktopCaptureEndToEnd, TheDisplayTargetIsThePrimaryMonitor) {
  HostProcess host(data_dir_, display_->environment());
  ASSERT_FALSE(host.token().empty()) << host.ready_line();
  json::Value ready = ok_value(host.post("/invoke/select_smart_capture_target", R"({"target":"display"})"));
  ASSERT_TRUE(ready.is_object());
  EXPECT_EQ(ready.find("targetKind")->as_string(), "display");
  // The canvas has the full 1920 × 1080 of the virtual screen, so no scaling is involved.
  EXPECT_EQ(ready.find("canvas")->find("width")->as_number().u, 1920u);
  EXPECT_EQ(ready.find("canvas")->find("height")->as_number().u, 1080u);
  // A second selection while the session exists is refused.
  EXPECT_EQ(host.post("/invoke/select_smart_capture_target", R"({"target":"display"})"),
            R"({"err":{"code":"invalid_state","message":"현재 세션을 완료한 뒤 새 대상을 선택해 주세요.","recovery":"retry"}})");
  // The capture was never started. A session that only has a target can still be completed, and
  // that is also the way to make room for a new selection.
  json::Value done = ok_value(host.post("/invoke/finalize_smart_capture"));
  EXPECT_EQ(done.find("status")->as_string(), "completed");
}


TEST_F(DesktopCaptureEndToEnd, ElementsComeFromAccessibilityAndPasswordsArePaintedOver) {
  std::string error;
  // The accessibility bus has to run before the window and the host start, since both learn of it
  // through their environment.
  auto bus = test_support::AtspiBus::start(display_->name(), &error);
  if (!bus) GTEST_SKIP() << "no accessibility bus: " << error;
  test_support::Environment environment = display_->environment();
  // The bus settings are added to those of the display. Window and host get the same list, or the
  // host would not see the window's elements.
  for (const auto& entry : bus->environment()) environment.push_back(entry);
  auto window = test_support::GtkTestWindow::open(environment, &error);
  if (!window) GTEST_SKIP() << "no GTK test window: " << error;
  HostProcess host(data_dir_, environment);
  ASSERT_FALSE(host.token().empty()) << host.ready_line();

  std::string window_id;
  for (auto until = std::chrono::steady_clock::now() + 10s; window_id.empty() && std::chrono::steady_clock::now() < until;) {
    json::Value listed = ok_value(host.post("/invoke/capture_window_options"));
    for (const json::Value& w : listed.as_array()) {
      // The title is enough here. The positions used for the clicks come from the test window
      // itself, not from the catalogue.
      if (w.find("title")->as_string() == "Sign in") window_id = w.find("id")->as_string();
    }
    if (window_id.empty()) std::this_thread::sleep_for(100ms);
  }
  ASSERT_FALSE(window_id.empty());
  std::string select = R"({"target":"window","windowId":)";
  json::append_json_string(select, window_id);
  select += "}";
  json::Value ready = ok_value(host.post("/invoke/select_smart_capture_target", select));
  ASSERT_TRUE(ready.is_object());
  // Confirms that the host reached the accessibility bus. Otherwise the missing names below would
  // be hard to explain.
  EXPECT_TRUE(ready.find("accessibilityGranted")->as_bool());
  ok_value(host.post("/invoke/start_smart_capture"));

  const auto& button = window->button;
  xdotool({"mousemove", std::to_string(button.centre_x()), std::to_string(button.centre_y()), "click", "1"});
  // Lets the first click commit before the next one, so that the two are recorded as separate
  // steps.
  std::this_thread::sleep_for(1200ms);
  const auto& password = window->password_entry;
  xdotool({"mousemove", std::to_string(password.centre_x()), std::to_string(password.centre_y()), "click", "1"});
  std::this_thread::sleep_for(1200ms);
  xdotool({"type", "--delay", "50", "secret"});
  // The click on the button, the click into the password entry and the typing make three.
  json::Value steps = wait_for_steps(host, 3);
  ASSERT_EQ(steps.find("stepCount")->as_number().u, 3u) << json::to_compact_string(steps);
  json::Value done = ok_value(host.post("/invoke/finalize_smart_capture"));
  std::filesystem::path folder = done.find("directory")->as_string();

  auto manifest = json::from_value<capture_records::NativeCaptureManifestV1>(
      *json::parse_value(read_file(folder / "manifest-v1.json")));
  ASSERT_TRUE(manifest);
  ASSERT_EQ(manifest->steps.size(), 3u);
  // These texts do not come from the pixels or the X window. They are read from the button's entry
  // in the accessibility tree.
  EXPECT_EQ(manifest->steps[0].trigger.accessible_name, "Log in");
  EXPECT_EQ(manifest->steps[0].trigger.role, "button");

  // The picture after the typing paints the password entry over.
  const capture_records::NativeAsset& last = manifest->assets.back();
  std::string png = read_file(folder / last.file_path);
  auto image = test_support::decode_png(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
  ASSERT_TRUE(image);
  // Scale and offset lead from the captured area to the canvas, and the source bounds tell where
  // that area lies on the screen.
  const auto& t = last.capture.transform;
  const auto& source = last.capture.source_bounds_points;
  // Screen position to canvas position: subtract the origin of the area, multiply by the scale,
  // add the offset. With an origin of 200, scale 1 and offset 0, a centre at 500 lands in column
  // 300.
  auto canvas_x = static_cast<std::uint32_t>(t.offset_x + t.scale * (password.centre_x() - source.x));
  auto canvas_y = static_cast<std::uint32_t>(t.offset_y + t.scale * (password.centre_y() - source.y));
  // Checked before the pixel is addressed, as a wrong transform would otherwise read outside the
  // picture.
  ASSERT_LT(canvas_x, image->width);
  ASSERT_LT(canvas_y, image->height);
  // Four bytes per pixel in rows of the picture's width, without padding.
  const std::uint8_t* pixel = &image->rgba[(canvas_y * image->width + canvas_x) * 4];
  // The centre of the entry must have exactly this opaque colour. Any trace of the entry's own
  // background or text would give other values.
  EXPECT_EQ(pixel[0], 0x10);
  EXPECT_EQ(pixel[1], 0x11);
  EXPECT_EQ(pixel[2], 0x14);
  EXPECT_EQ(pixel[3], 0xFF);
}

// xlogo has no accessibility tree and names no process, and the window
// manager unmaps it while another desktop is shown, keeping its geometry: a
// click where it was lands on the bare desktop and is no step of it.
TEST_F(DesktopCaptureOnTwoDesktops, AClickWhereTheWindowWasOnAnotherDesktopIsNoStepAndTheCaptureGoesOn) {
  if (!test_support::program_available("xlogo")) GTEST_SKIP() << "xlogo is not installed";
  HostProcess host(data_dir_, display_->environment());
  ASSERT_FALSE(host.token().empty()) << host.ready_line();
  const std::string window_id = record_xlogo_with_one_step(host);
  ASSERT_FALSE(window_id.empty());

  // Desktop 1 is the second one. The window has to vanish from the host's list before the click is
  // made.
  show_desktop(host, 1, "xlogo", false);
  expect_no_step_from_a_click(host, 1);

  show_desktop(host, 0, "xlogo", true);
  // The total is 2 and not 3, because the click on the other desktop was not counted. Recording
  // was not restarted in between, so the same session picks the window up again.
  expect_a_step_from_a_click(host, 2);
  json::Value done = ok_value(host.post("/invoke/finalize_smart_capture"));
  ASSERT_EQ(done.find("status")->as_string(), "completed") << json::to_compact_string(done);
  EXPECT_EQ(done.find("stepCount")->as_number().u, 2u);
}

// A minimized window keeps its geometry too, and the click lands on the
// bare desktop the same way.
TEST_F(DesktopCaptureEndToEnd, AClickWhereTheMinimizedWindowWasIsNoStepAndTheCaptureGoesOn) {
  if (!test_support::program_available("xlogo")) GTEST_SKIP() << "xlogo is not installed";
  HostProcess host(data_dir_, display_->environment());
  ASSERT_FALSE(host.token().empty()) << host.ready_line();
  const std::string window_id = record_xlogo_with_one_step(host);
  ASSERT_FALSE(window_id.empty());

  // The id from the host's catalogue is passed straight to xdotool, which works because it is the
  // X window id.
  xdotool({"windowminimize", window_id});
  // Minimizing takes a moment. Until the window has left the list, a click could still count as
  // one on it.
  wait_until_listed(host, "xlogo", false);
  expect_no_step_from_a_click(host, 1);

  xdotool({"windowactivate", window_id});
  // openbox animates the window back; it is where it was once it has its size.
  ASSERT_EQ(listed_window_id(host, "xlogo", 640, 480), window_id);
  // The step count continues from the one made before minimizing, within the same recording.
  expect_a_step_from_a_click(host, 2);
}

}  // namespace
}  // namespace larkpin
