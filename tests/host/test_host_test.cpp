// Starts larkpin-test-host, invokes commands over HTTP, reads events and the
// recorded shell, and quits it.

#include <gtest/gtest.h>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "host/host_process.h"
#include "json/de.h"
#include "json/writer.h"

namespace {

namespace http = boost::beast::http;
using larkpin::host_client::HostProcess;
using larkpin::host_client::temp_dir;

TEST(TestHost, InvokesCommandsRecordsTheShellAndQuits) {
  auto dir = temp_dir();
  HostProcess host(dir);
  ASSERT_EQ(host.token().size(), 64u) << host.ready_line();

  // No token, a wrong token: refused.
  EXPECT_EQ(host.request(http::verb::post, "/invoke/capture_support", "{}", std::string("")).status, 401);
  EXPECT_EQ(host.request(http::verb::get, "/events?after=0", "", std::string(host.token().size(), 'a')).status, 401);

  EXPECT_EQ(host.post("/invoke/capture_support"),
            R"({"ok":{"platform":"windows","supported":true,"minimumSystemVersion":"10","screenRecordingGranted":true,)"
            R"("inputMonitoringGranted":true,"accessibilityGranted":true,"targets":["window","display"],"videoCaptureSupported":true}})");
  EXPECT_EQ(host.post("/invoke/request_screen_recording_permission"), R"({"ok":"unsupported"})");
  EXPECT_EQ(host.post("/invoke/nope"), R"({"err":"Command nope not found"})");
  EXPECT_EQ(host.post("/invoke/set_capture_mode", "{}"),
            R"({"err":"invalid args `mode` for command `set_capture_mode`: command set_capture_mode missing required key mode"})");
  std::string view = host.post("/invoke/set_clip_length", R"({"length":"long"})");
  EXPECT_NE(view.find(R"("clipLength":"long")"), std::string::npos) << view;
  EXPECT_NE(host.post("/invoke/shortcut_bindings").find(R"("registered":true)"), std::string::npos);
  // An asynchronous command answers from its task.
  EXPECT_EQ(host.post("/invoke/show_countdown_overlay", R"({"seconds":3})"), R"({"ok":null})");
  // A folder dialog answered from the queue.
  auto picked = dir / "picked";
  std::filesystem::create_directories(picked);
  std::string answers = R"({"answers":[)";
  larkpin::json::append_json_string(answers, picked.string());
  answers += "]}";
  EXPECT_EQ(host.post("/shell/dialog", answers), R"({"ok":null})");
  std::string chosen = host.post("/invoke/choose_capture_root");
  EXPECT_NE(chosen.find(R"("isDefaultRoot":false)"), std::string::npos) << chosen;

  EXPECT_EQ(host.post("/shell/shortcut", R"({"accelerator":"Ctrl+Shift+R"})"), R"({"ok":null})");
  EXPECT_EQ(host.post("/shell/shortcut", R"({"accelerator":"Ctrl+Shift+Q"})"), R"({"err":"accelerator not registered"})");
  EXPECT_EQ(host.post("/window/set_title", R"({"title":"Larkpin Desktop"})"), R"({"ok":null})");
  // Start-up announced the companion listener once it was bound.
  std::string events = host.get("/events?after=0");
  EXPECT_TRUE(events.starts_with(R"([{"seq":1,"event":"companion-updated","payload":{"port":43111,"loopbackOnly":true,"serverRunning":true,)"))
      << events;
  EXPECT_EQ(host.get("/events?after=1"), R"([{"seq":2,"event":"desktop://shortcut","payload":{"action":"toggle"}}])");
  EXPECT_EQ(host.get("/events?after=2"), "[]");

  auto shell = larkpin::json::parse_value(host.get("/shell"));
  ASSERT_TRUE(shell.has_value());
  const auto* tray = shell->find("tray");
  ASSERT_TRUE(tray && tray->is_object());
  EXPECT_EQ(tray->find("tooltip")->as_string(), "Larkpin · 대기 중");
  EXPECT_FALSE(tray->find("visible")->as_bool());
  EXPECT_EQ(tray->find("entries")->as_array().size(), 10u);
  EXPECT_EQ(shell->find("accelerators")->as_array().size(), 3u);
  bool countdown = false;
  for (const auto& w : shell->find("windows")->as_array()) {
    if (w.find("label")->as_string() == "countdown") {
      countdown = true;
      EXPECT_EQ(w.find("url")->as_string(), "index.html?window=countdown&seconds=3");
      EXPECT_TRUE(w.find("ignoreCursorEvents")->as_bool());
    }
    if (w.find("label")->as_string() == "main") {
      EXPECT_EQ(w.find("title")->as_string(), "Larkpin Desktop");
    }
  }
  EXPECT_TRUE(countdown);

  // settings.json in the data folder.
  std::ifstream in(dir / "settings.json");
  std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(file.find("\"clipLength\": \"long\""), std::string::npos);

  // Nothing records: quitting ends the host with code 0.
  EXPECT_EQ(host.post("/invoke/quit_desktop_app"), R"({"ok":null})");
  EXPECT_EQ(host.wait_exit(), std::optional<int>(0));
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

TEST(TestHost, ShellQuitEndsTheHost) {
  auto dir = temp_dir();
  HostProcess host(dir);
  EXPECT_EQ(host.post("/shell/quit"), R"({"ok":null})");
  EXPECT_EQ(host.wait_exit(), std::optional<int>(0));
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
