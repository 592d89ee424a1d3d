// The whole road through the test host, as the web interface takes it: the
// connection commands, a pairing link of a second start, and the still
// upload command, against the fake cloud service over TLS.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "capture_fixture.h"
#include "fakes/fake_cloud_service.h"
#include "host/host_process.h"
#include "json/de.h"
#include "json/writer.h"

namespace larkpin::cloud::testing {
namespace {

using host_client::HostProcess;

// Events are emitted by the exchange on its own thread; this waits for the
// one that says so (a bounded number of looks, no time is measured).
std::string wait_for_event_text(HostProcess& host, std::string_view needle) {
  for (int look = 0; look < 1000; ++look) {
    std::string events = host.get("/events?after=0");
    if (events.find(needle) != std::string::npos) return events;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return host.get("/events?after=0");
}

TEST(CloudThroughTheHost, ConnectsThroughTheBrowserAndUploadsAStillCapture) {
  fakes::FakeCloudService service;
  std::atomic<std::uint64_t> revision{0};
  std::atomic<bool> refuse_token{false};
  service.set_handler([&](const fakes::FakeCloudRequest& r) {
    if (r.path() == "/api/recorder/pair") return fakes::FakeCloudAnswer{200, {}, R"({"apiToken":"lp_tok_9","prefix":"lp_"})"};
    if (refuse_token) return fakes::FakeCloudAnswer{401, {}, ""};
    return fakes::FakeCloudAnswer::with_revision(++revision);
  });
  auto dir = host_client::temp_dir();
  HostProcess host(dir, {{"LARKPIN_CLOUD_BASE_URL", service.base_url()}, {"LARKPIN_CLOUD_CA_BUNDLE", service.ca_bundle().string()}});
  ASSERT_EQ(host.token().size(), 64u) << host.ready_line();

  std::string begun = host.post("/invoke/begin_desktop_connection");
  EXPECT_NE(begun.find(R"("status":"waiting-for-browser","apiBaseUrl":")" + service.base_url() + "\""), std::string::npos)
      << begun;
  auto shell = json::parse_value(host.get("/shell"));
  ASSERT_TRUE(shell.has_value());
  const auto& opened = shell->find("openedUrls")->as_array();
  ASSERT_EQ(opened.size(), 1u);
  std::string url = opened[0].as_string();
  std::string state = url.substr(url.find("state=") + 6);
  ASSERT_EQ(state.size(), 64u) << url;

  std::string argv = R"({"argv":["larkpin-desktop",)";
  json::append_json_string(argv, "larkpin://pair?code=lpair_" + std::string(40, 'k') + "&state=" + state);
  argv += "]}";
  EXPECT_EQ(host.post("/shell/second-start", argv), R"({"ok":null})");
  std::string events = wait_for_event_text(host, R"("status":"connected")");
  EXPECT_NE(events.find(R"("status":"connected","apiBaseUrl":")" + service.base_url() + R"(","prefix":"lp_")"),
            std::string::npos)
      << events;
  EXPECT_EQ(events.find("lp_tok_9"), std::string::npos);

  CaptureFixture capture = make_capture(dir / "captures" / "one", 2, 2);
  std::string args = R"({"directory":)";
  json::append_json_string(args, capture.folder.string());
  args += R"(,"commands":)" + json::to_compact_string(capture.commands()) + "}";
  std::string uploaded = host.post("/invoke/upload_capture_to_cloud", args);
  EXPECT_TRUE(uploaded.starts_with(R"({"ok":{"status":"completed","projectId":")" + capture.manifest.project_id)) << uploaded;
  EXPECT_NE(uploaded.find(R"("localOriginalsDeleted":true)"), std::string::npos) << uploaded;  // the setting's default
  EXPECT_FALSE(std::filesystem::exists(capture.folder));
  // The studio link of the answer is one the program opens: it lies on the
  // service's own site, wherever that is configured.
  auto answer = json::parse_value(uploaded);
  ASSERT_TRUE(answer.has_value()) << uploaded;
  std::string studio = answer->find("ok")->find("studioUrl")->as_string();
  EXPECT_EQ(studio, service.base_url() + "/projects/" + capture.manifest.project_id + "/edit");
  std::string open_args = R"({"url":)";
  json::append_json_string(open_args, studio);
  EXPECT_EQ(host.post("/invoke/open_studio_url", open_args + "}"), R"({"ok":null})");
  shell = json::parse_value(host.get("/shell"));
  ASSERT_TRUE(shell.has_value());
  EXPECT_EQ(shell->find("openedUrls")->as_array().back().as_string(), studio);
  auto lines = service.request_lines();
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[1], "POST /api/projects");
  EXPECT_EQ(service.requests()[1].header("Authorization"), "Bearer lp_tok_9");

  // The service no longer takes the token: the command forgets it.
  refuse_token = true;
  CaptureFixture second = make_capture(dir / "captures" / "two", 1, 1);
  args = R"({"directory":)";
  json::append_json_string(args, second.folder.string());
  args += R"(,"commands":)" + json::to_compact_string(second.commands()) + "}";
  std::string refused = host.post("/invoke/upload_capture_to_cloud", args);
  EXPECT_TRUE(refused.starts_with(R"({"err":{"code":"login_required")")) << refused;
  EXPECT_NE(host.post("/invoke/desktop_connection_snapshot").find(R"("status":"disconnected")"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(second.folder));

  // A plan that cannot be read names the argument and starts nothing.
  std::size_t before = service.requests().size();
  std::string unreadable = host.post("/invoke/upload_capture_to_cloud", R"({"directory":"/x","commands":[]})");
  EXPECT_NE(unreadable.find("struct CloudUploadCommands with 6 elements"), std::string::npos) << unreadable;
  EXPECT_EQ(service.requests().size(), before);

  // Nor does a relative folder, which would name the host's working folder.
  std::string relative = host.post("/invoke/upload_capture_to_cloud",
                                   R"({"directory":".","commands":)" + json::to_compact_string(second.commands()) + "}");
  EXPECT_EQ(relative, R"({"err":"invalid args `directory` for command `upload_capture_to_cloud`: )"
                      R"(capture folder must be an absolute path"})");
  EXPECT_EQ(service.requests().size(), before);

  EXPECT_EQ(host.post("/shell/quit"), R"({"ok":null})");
  EXPECT_EQ(host.wait_exit(), std::optional<int>(0));
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
}  // namespace larkpin::cloud::testing
