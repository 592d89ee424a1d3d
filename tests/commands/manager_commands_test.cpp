// The commands served by the other managers, open_studio_url and
// read_capture_manifest.

#include "commands/cloud_site.h"
#include "commands/not_built.h"
#include "commands_harness.h"

namespace larkpin::testing {
namespace {

TEST(ManagerCommands, PassThroughAnswers) {
  Harness h;
  h.windows->windows.push_back(CaptureWindowOption{"42", "Notes \"draft\"", "gedit", 800, 600, std::nullopt});
  EXPECT_EQ(h.call("capture_window_options"),
            (page_bridge::Answer{true, R"([{"id":"42","title":"Notes \"draft\"","appName":"gedit","width":800,"height":600,"preview":null}])"}));
  EXPECT_EQ(h.call("device_inventory", R"({"customAdbPath":"/opt/adb"})").json, R"({"devices":[],"adbPath":null,"adbError":null})");
  EXPECT_EQ(h.device->log.calls(), (std::vector<std::string>{"list_devices /opt/adb"}));
  EXPECT_EQ(h.call("desktop_connection_snapshot"), (page_bridge::Answer{true, R"({"status":"disconnected"})"}));
  EXPECT_EQ(h.call("begin_desktop_connection"), (page_bridge::Answer{true, R"({"status":"waiting-for-browser"})"}));
  h.cloud->next_error = CloudError{"local_io_failed", "credential store locked", true};
  EXPECT_EQ(h.call("disconnect_desktop_connection"),
            (page_bridge::Answer{false, R"({"code":"local_io_failed","message":"credential store locked","retryable":true})"}));
  EXPECT_EQ(h.call("companion_snapshot"), (page_bridge::Answer{true, R"({"port":43111})"}));
  h.companion->reset_error = "녹화를 완료한 뒤 Chrome 확장 연결을 초기화하세요.";
  EXPECT_EQ(h.call("reset_companion_pairing"), (page_bridge::Answer{false, "\"녹화를 완료한 뒤 Chrome 확장 연결을 초기화하세요.\""}));
}

TEST(ManagerCommands, Recovery) {
  Harness h;
  EXPECT_EQ(h.call("recoverable_sessions"), (page_bridge::Answer{true, "[]"}));
  RecoverableSession s;
  s.session_id = "abc";
  s.status = SessionStatus::Recording;
  s.directory = "/c/abc";
  h.smart->recoverable.push_back(s);
  EXPECT_EQ(h.call("recoverable_sessions").json, capture_records::recoverable_sessions_text(h.smart->recoverable));
  EXPECT_EQ(h.call("preserve_recovered_capture", R"({"sessionId":"abc"})"), (page_bridge::Answer{true, "\"/tmp/captures/abc\""}));
  EXPECT_EQ(h.call("discard_recovered_capture", R"({"sessionId":"abc"})"), (page_bridge::Answer{true, "null"}));
  h.smart->next_error = CaptureCommandError::invalid_state("유효하지 않은 session ID입니다.");
  EXPECT_EQ(h.call("discard_recovered_capture", R"({"sessionId":"../x"})").json,
            R"({"code":"invalid_state","message":"유효하지 않은 session ID입니다.","recovery":"retry"})");
}

TEST(ManagerCommands, OpenStudioUrl) {
  Harness h;
  const std::string site = kCloudWebSiteAddress;
  const std::string refused = R"({"code":"invalid_studio_url","message":"허용되지 않은 Studio URL입니다.","retryable":false})";
  for (std::string url : {site + "/projects/p1/edit?x=1", "http" + site.substr(5) + "/projects/p1/edit",
                          "HTTPS" + site.substr(5) + "/projects/p1/edit", site + "/project/p1/edit", site + "/projects/p1"}) {
    EXPECT_EQ(h.call("open_studio_url", "{\"url\":" + json_string(url) + "}"), (page_bridge::Answer{false, refused})) << url;
  }
  EXPECT_TRUE(h.shell.opened_urls().empty());
  for (std::string url : {site + "/projects/p1/edit", site + "/projects/edit"}) {
    EXPECT_EQ(h.call("open_studio_url", "{\"url\":" + json_string(url) + "}"), (page_bridge::Answer{true, "null"})) << url;
  }
  EXPECT_EQ(h.shell.opened_urls().size(), 2u);
  h.shell.fail_open_url("no browser");
  EXPECT_EQ(h.call("open_studio_url", "{\"url\":" + json_string(site + "/projects/p1/edit") + "}"),
            (page_bridge::Answer{false, R"({"code":"open_studio_failed","message":"no browser","retryable":true})"}));
}

TEST(ManagerCommands, OpenStudioUrlAdmitsTheEditPagesOfTheConfiguredSiteOnly) {
  Harness h;
  h.cloud->site = "https://127.0.0.1:8443";
  const std::string refused = R"({"code":"invalid_studio_url","message":"허용되지 않은 Studio URL입니다.","retryable":false})";
  EXPECT_EQ(h.call("open_studio_url", R"({"url":"https://127.0.0.1:8443/projects/p1/edit"})"), (page_bridge::Answer{true, "null"}));
  EXPECT_EQ(h.call("open_studio_url", "{\"url\":" + json_string(std::string(kCloudWebSiteAddress) + "/projects/p1/edit") + "}"),
            (page_bridge::Answer{false, refused}));
  EXPECT_EQ(h.shell.opened_urls(), (std::vector<std::string>{"https://127.0.0.1:8443/projects/p1/edit"}));
}

TEST(ManagerCommands, ReadCaptureManifest) {
  Harness h;
  auto dir = h.data_dir / "cap";
  std::string payload = "{\"directory\":" + json_string(dir.string()) + "}";
  EXPECT_EQ(h.call("read_capture_manifest", payload),
            (page_bridge::Answer{false, R"j({"code":"local_io_failed","message":"No such file or directory (os error 2)","retryable":true})j"}));
  write_file(dir / "manifest-v1.json", "{\n  \"b\": 1,\n  \"a\": [true, null, \"x\"]\n}\n");
  EXPECT_EQ(h.call("read_capture_manifest", payload), (page_bridge::Answer{true, R"({"a":[true,null,"x"],"b":1})"}));
  write_file(dir / "manifest-v1.json", "{\n  \"b\": ");
  EXPECT_EQ(h.call("read_capture_manifest", payload),
            (page_bridge::Answer{false, R"({"code":"local_io_failed","message":"EOF while parsing a value at line 2 column 7","retryable":true})"}));
}

TEST(ManagerCommands, NotBuiltManagersAnswerErrorRecords) {
  Harness h;
  auto smart = std::make_shared<NotBuiltSmartCaptureManager>();
  auto device = std::make_shared<NotBuiltDeviceCaptureManager>();
  auto cloud = std::make_shared<NotBuiltDesktopCloudManager>();
  auto companion = std::make_shared<NotBuiltCompanionManager>();
  App app(h.app->shell(), h.runtime);
  app.states().manage<SmartCaptureManager>(smart);
  app.states().manage<DeviceCaptureManager>(device);
  app.states().manage<DesktopCloudManager>(cloud);
  app.states().manage<CompanionManager>(companion);
  app.states().manage<SettingsManager>(h.settings);
  app.states().manage<ShortcutRegistry>(h.registry);
  page_bridge::Reply reply([](page_bridge::Answer) {});
  auto call = [&app](const char* name, const char* payload = "{}") {
    std::optional<page_bridge::Answer> answer;
    std::mutex m;
    std::condition_variable cv;
    page_bridge::Reply r([&](page_bridge::Answer a) {
      std::lock_guard lock(m);
      answer = a;
      cv.notify_all();
    });
    invoke_command(app, page_bridge::Invocation{name, *json::parse_value(payload), r});
    std::unique_lock lock(m);
    cv.wait_for(lock, std::chrono::seconds(5), [&] { return answer.has_value(); });
    return answer.value_or(page_bridge::Answer{});
  };
  EXPECT_EQ(call("smart_capture_snapshot"), (page_bridge::Answer{true, "null"}));
  EXPECT_EQ(call("capture_window_options"), (page_bridge::Answer{true, "[]"}));
  EXPECT_EQ(call("start_smart_capture").json, compact_json(not_built_capture_error("smart capture")));
  EXPECT_EQ(call("select_smart_capture_target", R"({"target":"display"})").json,
            compact_json(not_built_capture_error("smart capture")));
  EXPECT_EQ(call("start_device_capture").json, compact_json(not_built_capture_error("device capture")));
  EXPECT_EQ(call("begin_desktop_connection").json, compact_json(not_built_cloud_error()));
  EXPECT_FALSE(call("reset_companion_pairing").ok);
  EXPECT_TRUE(call("desktop_connection_snapshot").ok);
  EXPECT_TRUE(call("companion_snapshot").ok);
  EXPECT_TRUE(call("device_inventory").ok);
}

}  // namespace
}  // namespace larkpin::testing
