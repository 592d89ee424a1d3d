// Starts larkpin-test-host, invokes commands over HTTP, reads events and the
// recorded shell, and quits it.

#include <gtest/gtest.h>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "host/host_process.h"
#include "json/de.h"
#include "json/writer.h"
#include "support/fake_adb.h"
#include "support/xvfb_display.h"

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
  // A body that is not a JSON object reaches the dispatcher as it came.
  EXPECT_EQ(host.post("/invoke/set_capture_mode", "[1]"),
            R"({"err":"invalid args `mode` for command `set_capture_mode`: command set_capture_mode missing required key mode"})");
  EXPECT_EQ(host.post("/invoke/request_screen_recording_permission", "\"text\""), R"({"ok":"unsupported"})");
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

// Every byte of a path as one percent-encoded segment, as the page's bridge sends it.
std::string asset_target(const std::filesystem::path& file) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out = "/asset/";
  for (unsigned char c : file.string()) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// The page shows a capture's images with <img>, which sends no header: the
// token may ride in the image address's query instead, and only there.
TEST(TestHost, ImagesTakeTheTokenFromTheirQuery) {
  auto dir = temp_dir();
  HostProcess host(dir);
  const auto image = dir / "scene.png";
  std::ofstream(image, std::ios::binary) << "not really a png";
  const std::string path = asset_target(image);
  const std::string no_header;  // an empty token sends no usable header

  struct Case {
    const char* what;
    std::string target;
    http::verb verb;
    int status;
  };
  const Case cases[] = {
      {"the token in the query", path + "?test-host-token=" + host.token(), http::verb::get, 200},
      {"among other parameters", path + "?v=1&test-host-token=" + host.token(), http::verb::get, 200},
      {"no token", path, http::verb::get, 401},
      {"a wrong token", path + "?test-host-token=" + std::string(host.token().size(), 'a'), http::verb::get, 401},
      {"a token cut short", path + "?test-host-token=" + host.token().substr(1), http::verb::get, 401},
      {"a command", "/invoke/capture_support?test-host-token=" + host.token(), http::verb::post, 401},
      {"the event list", "/events?after=0&test-host-token=" + host.token(), http::verb::get, 401},
  };
  for (const Case& c : cases) {
    auto answer = host.request(c.verb, c.target, c.verb == http::verb::post ? "{}" : "", no_header);
    EXPECT_EQ(answer.status, c.status) << c.what;
    if (c.status == 200) {
      EXPECT_EQ(answer.body, "not really a png") << c.what;
    }
  }
  EXPECT_EQ(host.post("/shell/quit"), R"({"ok":null})");
  EXPECT_EQ(host.wait_exit(), std::optional<int>(0));
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// The entries that once threw, blocked or read without end in place of a
// file the program reads.
struct Planted {
  const char* name;
  void (*plant)(const std::filesystem::path& at);
  std::string read_failure;
  // A capture's own file is read with no link in its name: what a link gives there.
  std::string capture_file_failure = "";
  // A link, which the program removes where it stands under a name it writes first.
  bool is_link() const { return !capture_file_failure.empty(); }
};

const char* const kLinkRefused = "Too many levels of symbolic links (os error 40)";

const Planted kPlanted[] = {
    {"a folder", [](const std::filesystem::path& at) { std::filesystem::create_directories(at); },
     "Is a directory (os error 21)"},
    {"a FIFO", [](const std::filesystem::path& at) { ::mkfifo(at.c_str(), 0600); }, "not a regular file: named pipe"},
    {"/dev/zero", [](const std::filesystem::path& at) { std::filesystem::create_symlink("/dev/zero", at); },
     "not a regular file: character device", kLinkRefused},
    {"a link to a folder", [](const std::filesystem::path& at) { std::filesystem::create_symlink("/tmp", at); },
     "Is a directory (os error 21)", kLinkRefused},
};

std::string json_text(const std::string& text) {
  std::string out;
  larkpin::json::append_json_string(out, text);
  return out;
}

const std::string kSupport = R"({"ok":{"platform":"windows")";

TEST(TestHost, StartsAndAnswersWhateverStandsInPlaceOfSettingsJson) {
  for (const Planted& p : kPlanted) {
    auto dir = temp_dir();
    p.plant(dir / "settings.json");
    HostProcess host(dir);
    ASSERT_EQ(host.token().size(), 64u) << p.name << ": " << host.ready_line();
    EXPECT_NE(host.post("/invoke/desktop_settings").find(R"("captureMode":"still")"), std::string::npos) << p.name;
    // The next save cannot replace a folder; anything else it replaces.
    std::string saved = host.post("/invoke/set_clip_length", R"({"length":"long"})");
    EXPECT_EQ(saved.starts_with(R"({"ok":)"), std::string(p.name) != "a folder") << p.name << ": " << saved;
    EXPECT_EQ(host.post("/invoke/quit_desktop_app"), R"({"ok":null})");
    EXPECT_EQ(host.wait_exit(), std::optional<int>(0)) << p.name;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
}

TEST(TestHost, EveryFileCommandAnswersAndTheHostGoesOnAnswering) {
  auto dir = temp_dir();
  HostProcess host(dir);
  auto dir_args = [](const char* key, const std::string& path) { return std::string("{\"") + key + "\":" + json_text(path) + "}"; };
  int n = 0;
  for (const Planted& p : kPlanted) {
    auto folder = dir / ("capture-" + std::to_string(n++));
    std::filesystem::create_directories(folder);
    p.plant(folder / "clips.json");
    p.plant(folder / "manifest-v1.json");
    const std::string failed =
        R"({"err":{"code":"local_io_failed","message":)" +
        json_text(p.capture_file_failure.empty() ? p.read_failure : p.capture_file_failure) + R"(,"retryable":true}})";
    EXPECT_EQ(host.post("/invoke/session_clips", dir_args("directory", folder.string())), R"({"ok":[]})") << p.name;
    EXPECT_EQ(host.post("/invoke/read_capture_manifest", dir_args("directory", folder.string())), failed) << p.name;
    EXPECT_EQ(host.post("/shell/dialog", R"({"answers":[)" + json_text(folder.string()) + "]}"), R"({"ok":null})");
    EXPECT_EQ(host.post("/invoke/open_saved_capture"), failed) << p.name;
    EXPECT_EQ(host.post("/invoke/reveal_capture", dir_args("path", (folder / "manifest-v1.json").string())),
              R"({"err":{"code":"capture_failed","message":"저장된 캡처 파일을 찾을 수 없습니다.","recovery":"none"}})")
        << p.name;

    // Under the write probe's name and the settings file's temporary name: a
    // link goes, unfollowed; anything else is named.
    auto root = dir / ("root-" + std::to_string(n));
    std::filesystem::create_directories(root);
    p.plant(root / ".larkpin-write-test");
    const std::string rooted = host.post("/invoke/set_capture_root", dir_args("root", root.string()));
    if (p.is_link()) {
      EXPECT_TRUE(rooted.starts_with(R"({"ok":)")) << p.name << ": " << rooted;
    } else {
      EXPECT_EQ(rooted, R"({"err":{"code":"invalid_capture_root","message":"이 폴더에 저장할 권한이 없습니다."}})") << p.name;
    }
    p.plant(dir / "settings.json.tmp");
    const std::string saved = host.post("/invoke/set_clip_length", R"({"length":"short"})");
    if (p.is_link()) {
      EXPECT_TRUE(saved.starts_with(R"({"ok":)")) << p.name << ": " << saved;
    } else {
      EXPECT_EQ(saved, R"({"err":{"code":"settings_io_failed","message":)" +
                           json_text((dir / "settings.json.tmp").string() + ": File exists (os error 17)") + "}}")
          << p.name;
    }
    std::error_code ec;
    std::filesystem::remove(dir / "settings.json.tmp", ec);
    EXPECT_TRUE(host.post("/invoke/capture_support").starts_with(kSupport)) << p.name;
  }

  // A NUL inside a path argument, which once read the file the path named up to the NUL.
  std::filesystem::create_directories(dir / "plain");
  { std::ofstream(dir / "plain" / "manifest-v1.json") << "{}"; }
  const std::string cut = (dir / "plain").string() + std::string(1, '\0') + "/y";
  EXPECT_EQ(host.post("/invoke/read_capture_manifest", dir_args("directory", cut)),
            R"({"err":"invalid args `directory` for command `read_capture_manifest`: path contains a NUL character"})");
  EXPECT_EQ(host.post("/invoke/reveal_capture", dir_args("path", (dir / "plain" / "manifest-v1.json").string() + std::string(1, '\0'))),
            R"({"err":"invalid args `path` for command `reveal_capture`: path contains a NUL character"})");
  EXPECT_TRUE(host.post("/invoke/capture_support").starts_with(kSupport));

  EXPECT_EQ(host.post("/invoke/quit_desktop_app"), R"({"ok":null})");
  EXPECT_EQ(host.wait_exit(), std::optional<int>(0));
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

TEST(TestHost, ServesOnlyCapturedImagesOfTheAssetScope) {
  auto dir = temp_dir();
  auto outside = temp_dir();
  auto assets = dir / "captures" / "session" / "assets";
  std::filesystem::create_directories(assets);
  { std::ofstream(assets / "asset-native-0000.png", std::ios::binary) << "png bytes"; }
  { std::ofstream(outside / "secret.txt") << "not for the page"; }
  std::filesystem::create_symlink(outside / "secret.txt", assets / "link.png");
  HostProcess host(dir);

  struct Case {
    const char* what;
    std::string target;
    int status;
  };
  const Case cases[] = {
      {"an image below the data folder", asset_target(assets / "asset-native-0000.png"), 200},
      {"a file outside the data folder", asset_target(outside / "secret.txt"), 403},
      {"a link below the data folder to a file outside it", asset_target(assets / "link.png"), 403},
      {"the data folder's sibling that shares its name as a prefix", asset_target(dir.string() + "x/a.png"), 403},
      {"a missing image below the data folder", asset_target(assets / "asset-native-0001.png"), 404},
      {"a relative path", "/asset/captures%2Fsession%2Fassets%2Fasset-native-0000.png", 403},
  };
  for (const Case& c : cases) {
    // An <img> sends no Authorization header: the token rides in the query.
    auto answer = host.request(http::verb::get, c.target + "?test-host-token=" + host.token(), "", std::string());
    EXPECT_EQ(answer.status, c.status) << c.what;
    if (c.status == 200) EXPECT_EQ(answer.body, "png bytes") << c.what;
    else EXPECT_EQ(answer.body.find("not for the page"), std::string::npos) << c.what;
  }

  EXPECT_EQ(host.post("/invoke/quit_desktop_app"), R"({"ok":null})");
  EXPECT_EQ(host.wait_exit(), std::optional<int>(0));
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::remove_all(outside, ec);
}

// The page's files need no token, so the route must serve nothing else: a
// path whose second slash would make it absolute, a link leading out of the
// folder, a climb out of it.
TEST(TestHost, ServesOnlyTheFilesOfThePageFolderWithoutAToken) {
  auto dir = temp_dir();
  auto web = temp_dir();
  auto outside = temp_dir();
  { std::ofstream(web / "index.html") << "<p>page</p>"; }
  std::filesystem::create_directories(web / "assets");
  { std::ofstream(web / "assets" / "app.js") << "run()"; }
  { std::ofstream(outside / "secret.txt") << "not for the page"; }
  std::filesystem::create_symlink(outside / "secret.txt", web / "assets" / "link-out.js");
  std::filesystem::create_symlink(outside, web / "folder-out");
  HostProcess host(dir, {}, {"--web-root", web.string()});

  struct Case {
    const char* what;
    std::string target;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"the page", "/", 200, "<p>page</p>"},
      {"a file below", "/assets/app.js", 200, "run()"},
      {"an absolute path after a second slash", "/" + (outside / "secret.txt").string(), 404, ""},
      {"the system's files after a second slash", "//etc/passwd", 404, ""},
      {"a link leading out", "/assets/link-out.js", 404, ""},
      {"a linked folder leading out", "/folder-out/secret.txt", 404, ""},
      {"a climb out", "/assets/../../" + outside.filename().string() + "/secret.txt", 404, ""},
  };
  for (const Case& c : cases) {
    auto answer = host.request(http::verb::get, c.target, "", std::string());
    EXPECT_EQ(answer.status, c.status) << c.what;
    if (c.status == 200) {
      EXPECT_EQ(answer.body, c.body) << c.what;
    }
    EXPECT_EQ(answer.body.find("not for the page"), std::string::npos) << c.what;
    EXPECT_EQ(answer.body.find("root:"), std::string::npos) << c.what;
  }

  EXPECT_EQ(host.post("/shell/quit"), R"({"ok":null})");
  EXPECT_EQ(host.wait_exit(), std::optional<int>(0));
  std::error_code ec;
  for (const auto& folder : {dir, web, outside}) std::filesystem::remove_all(folder, ec);
}

TEST(TestHost, DeepLinksArriveAtFirstAndSecondStart) {
  auto dir = temp_dir();
  HostProcess host(dir, {}, {"--url", "larkpin://import?targetProjectId=p1&expectedRevision=4", "--url", "LARKPIN://pair"});
  // The first start's import link (the second argument is no link of the scheme: byte for byte).
  std::string events = host.get("/events?after=0");
  const std::string connection_event = R"("event":"desktop-connection-updated")";
  const std::size_t first = events.find(connection_event);
  EXPECT_NE(first, std::string::npos) << events;
  EXPECT_EQ(events.find(connection_event, first + 1), std::string::npos) << events;
  EXPECT_NE(events.find(R"("targetProjectId":"p1","expectedRevision":4)"), std::string::npos) << events;

  // A second start: its larkpin:// arguments reach the cloud client, then the main window is shown.
  EXPECT_EQ(host.post("/shell/second-start", R"({"argv":["larkpin-desktop","--flag","larkpin://pair?code=x&state=y"]})"),
            R"({"ok":null})");
  events = host.get("/events?after=1");
  EXPECT_NE(events.find(R"("status":"failed")"), std::string::npos) << events;
  EXPECT_NE(events.find("pairing code가 없습니다."), std::string::npos) << events;
  EXPECT_NE(host.get("/shell").find("show main"), std::string::npos);
  EXPECT_EQ(host.post("/shell/second-start", R"({"argv":"larkpin://import"})"), R"({"err":"argv must be an array"})");

  EXPECT_EQ(host.post("/shell/quit"), R"({"ok":null})");
  EXPECT_EQ(host.wait_exit(), std::optional<int>(0));
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// What preserve_recovered_capture and discard_recovered_capture answer for
// the folder of a capture that is still held by its manager.
const std::string kInProgress =
    R"({"err":{"code":"invalid_state","message":"진행 중인 캡처 세션은 복구하거나 삭제할 수 없습니다.","recovery":"retry"}})";

std::string session_args(const std::string& id) { return R"({"sessionId":)" + json_text(id) + "}"; }

std::string string_at(const std::string& answer, std::string_view key) {
  auto parsed = larkpin::json::parse_value(answer);
  if (!parsed || !parsed->find("ok") || !parsed->find("ok")->is_object()) return "<no answer: " + answer + ">";
  const auto* value = parsed->find("ok")->find(key);
  return value && value->is_string() ? value->as_string() : "<none>";
}

// Both commands refuse the folder and leave it exactly as the capture keeps it.
void expect_folder_refused(HostProcess& host, const std::string& id, const std::filesystem::path& folder,
                           const std::string& state) {
  EXPECT_EQ(host.post("/invoke/preserve_recovered_capture", session_args(id)), kInProgress) << state;
  EXPECT_EQ(host.post("/invoke/discard_recovered_capture", session_args(id)), kInProgress) << state;
  EXPECT_TRUE(std::filesystem::exists(folder / "journal.jsonl")) << state;
  EXPECT_FALSE(std::filesystem::exists(folder / "recovered-partial.json")) << state;
}

// Recovery belongs to the desktop capture, which the host builds only on a display.
class TestHostRecovery : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    display_ = larkpin::test_support::XvfbDisplay::start(larkpin::test_support::XvfbDisplay::WindowManager::None, &error);
    if (!display_) GTEST_SKIP() << "no virtual display: " << error;
    dir_ = temp_dir();
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  // For another host in the same test, which must not find the captures of the one before.
  void fresh_data_dir() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    dir_ = temp_dir();
  }

  // The session a selection answered with; its folder is below the default root.
  void take_session(const std::string& answer) {
    id_ = string_at(answer, "sessionId");
    folder_ = string_at(answer, "directory");
    EXPECT_EQ(folder_, dir_ / "captures" / id_) << answer;
  }

  // A device capture of one emulator on the fake adb, ready.
  void select_device(larkpin::test_support::FakeAdb& adb, HostProcess& host) {
    adb.set_devices_output("List of devices attached\nemulator-5554 device model:Pixel\n\n");
    adb.set_screen("emulator-5554", 54, 120);
    adb.set_dumpsys("emulator-5554", "SurfaceOrientation: 0\n");
    take_session(host.post(
        "/invoke/select_device_capture_target",
        R"({"target":{"id":"emulator-5554","name":"Pixel","platform":"android","connection":"emulator"},"customAdbPath":)" +
            json_text(adb.program().string()) + "}"));
  }

  // Once its capture is finished the folder is anyone's to discard, and the
  // host, recording nothing, grants the quit.
  void discard_and_quit(HostProcess& host) {
    EXPECT_EQ(host.post("/invoke/discard_recovered_capture", session_args(id_)), R"({"ok":null})");
    EXPECT_FALSE(std::filesystem::exists(folder_));
    EXPECT_EQ(host.post("/invoke/quit_desktop_app"), R"({"ok":null})");
    EXPECT_EQ(host.wait_exit(), std::optional<int>(0));
  }

  std::unique_ptr<larkpin::test_support::XvfbDisplay> display_;
  std::filesystem::path dir_;
  std::string id_;
  std::filesystem::path folder_;
};

TEST_F(TestHostRecovery, LeavesTheFolderOfARunningDeviceCaptureAlone) {
  larkpin::test_support::FakeAdb adb(dir_ / "tools");
  HostProcess host(dir_, display_->environment());
  select_device(adb, host);

  expect_folder_refused(host, id_, folder_, "ready");
  EXPECT_EQ(string_at(host.post("/invoke/start_device_capture"), "status"), "recording");
  expect_folder_refused(host, id_, folder_, "recording");
  EXPECT_EQ(string_at(host.post("/invoke/create_manual_device_step"), "status"), "recording");
  EXPECT_EQ(string_at(host.post("/invoke/pause_device_capture"), "status"), "paused");
  expect_folder_refused(host, id_, folder_, "paused");

  // A finalize that cannot write the manifest keeps the session, finalizing.
  std::filesystem::create_directories(folder_ / "manifest-v1.json.tmp");
  EXPECT_TRUE(host.post("/invoke/finalize_device_capture").starts_with(R"({"err":)"));
  EXPECT_EQ(string_at(host.post("/invoke/device_capture_snapshot"), "status"), "finalizing");
  expect_folder_refused(host, id_, folder_, "finalizing");

  // The refusals left the folder whole: the capture finishes in it.
  std::filesystem::remove(folder_ / "manifest-v1.json.tmp");
  EXPECT_EQ(string_at(host.post("/invoke/finalize_device_capture"), "status"), "completed");
  discard_and_quit(host);
}

// The checks that a capture is running are made on the main loop; they answer
// at once while a device step still waits on a silent adb.
TEST_F(TestHostRecovery, TheRunningCaptureChecksAnswerWhileADeviceStepWaitsOnAdb) {
  larkpin::test_support::FakeAdb adb(dir_ / "tools");
  HostProcess host(dir_, display_->environment());
  select_device(adb, host);
  ASSERT_EQ(string_at(host.post("/invoke/start_device_capture"), "status"), "recording");
  const auto root = dir_ / "other-root";
  std::filesystem::create_directories(root);

  const std::size_t before = adb.command_lines().size();
  adb.hold();
  std::string stepped;
  std::thread step([&] { stepped = host.post("/invoke/create_manual_device_step"); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (adb.command_lines().size() <= before && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GT(adb.command_lines().size(), before) << "the step never reached adb";

  const std::vector<std::pair<std::string, std::string>> calls = {
      {"set_capture_root", R"({"root":)" + json_text(root.string()) + "}"},
      {"discard_recovered_capture", session_args(id_)},
      {"preserve_recovered_capture", session_args(id_)},
  };
  const std::vector<std::string> answers = {
      R"({"err":{"code":"capture_running","message":"녹화 중에는 저장 위치를 바꿀 수 없습니다."}})", kInProgress, kInProgress};
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(host.post("/invoke/" + calls[i].first, calls[i].second), answers[i]) << calls[i].first;
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1)) << calls[i].first;
  }
  adb.release();
  step.join();
  EXPECT_EQ(string_at(stepped, "status"), "recording");
  EXPECT_TRUE(std::filesystem::exists(folder_ / "journal.jsonl"));
  EXPECT_EQ(string_at(host.post("/invoke/finalize_device_capture"), "status"), "completed");
  discard_and_quit(host);
}

TEST_F(TestHostRecovery, LeavesTheFolderOfARunningDesktopCaptureAlone) {
  HostProcess host(dir_, display_->environment());
  take_session(host.post("/invoke/select_smart_capture_target", R"({"target":"display"})"));

  expect_folder_refused(host, id_, folder_, "ready");
  EXPECT_EQ(string_at(host.post("/invoke/start_smart_capture"), "status"), "recording");
  expect_folder_refused(host, id_, folder_, "recording");
  EXPECT_EQ(string_at(host.post("/invoke/pause_smart_capture"), "status"), "paused");
  expect_folder_refused(host, id_, folder_, "paused");
  EXPECT_EQ(string_at(host.post("/invoke/finalize_smart_capture"), "status"), "completed");
  discard_and_quit(host);
}

// What stands in place of a running capture's journal, and what its append then fails with.
struct JournalBlocker {
  const char* name;
  void (*plant)(const std::filesystem::path& at);
  std::string failure;
};

const JournalBlocker kJournalBlockers[] = {
    {"a folder", [](const std::filesystem::path& at) { std::filesystem::create_directories(at); },
     "Is a directory (os error 21)"},
    {"a FIFO", [](const std::filesystem::path& at) { ::mkfifo(at.c_str(), 0600); }, "not a regular file: named pipe"},
};

std::string write_failure(const std::string& text) {
  return R"({"code":"file_write_failed","message":)" + json_text(text) + R"(,"recovery":"retry"})";
}

// Calls commands that must each be answered without waiting on the journal.
// An open of the FIFO the journal became would wait forever, so the bound
// only catches that hang: it is sized for two busy cores under the
// sanitizers, and a call past it is let through by a reader opened at the
// other end of the FIFO, so that it fails the test instead of hanging it; the
// reader stays open until the test ends, as a writer would die of a pipe
// without one.
class PromptCalls {
 public:
  static constexpr std::chrono::milliseconds kHangDeadline{30'000};

  PromptCalls(HostProcess& host, std::filesystem::path journal) : host_(host), journal_(std::move(journal)) {}
  ~PromptCalls() {
    if (reader_ >= 0) ::close(reader_);
  }
  PromptCalls(const PromptCalls&) = delete;
  PromptCalls& operator=(const PromptCalls&) = delete;

  std::string post(const std::string& target, const std::string& body = "{}",
                   std::chrono::milliseconds bound = kHangDeadline) {
    auto answer = std::async(std::launch::async, [&] { return host_.post(target, body); });
    if (answer.wait_for(bound) != std::future_status::ready) {
      ADD_FAILURE() << target << " was not answered within " << bound.count() << " ms";
      if (reader_ < 0) reader_ = ::open(journal_.c_str(), O_RDWR | O_NONBLOCK);
    }
    return answer.get();
  }

  // The commands that read no capture folder answer as always.
  void expect_the_others_answer() {
    EXPECT_NE(post("/invoke/desktop_settings").find(R"("captureMode":"still")"), std::string::npos);
    EXPECT_TRUE(post("/invoke/recoverable_sessions").starts_with(R"({"ok":[)"));
    EXPECT_TRUE(post("/invoke/capture_support").starts_with(kSupport));
  }

 private:
  HostProcess& host_;
  std::filesystem::path journal_;
  int reader_ = -1;
};

// A step request's answer reads the session once the worker lets go of it,
// so a step that fails the capture may already have failed it.
::testing::AssertionResult request_answered(const std::string& status) {
  if (status == "recording" || status == "failed") return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the request was answered " << status;
}

// A desktop capture whose journal is replaced after its first step fails at
// the next one, and nothing waits for the journal meanwhile.
TEST_F(TestHostRecovery, AJournalReplacedByAFolderOrAFifoFailsTheDesktopCaptureAtOnce) {
  for (const JournalBlocker& blocker : kJournalBlockers) {
    fresh_data_dir();
    HostProcess host(dir_, display_->environment());
    take_session(host.post("/invoke/select_smart_capture_target", R"({"target":"display"})"));
    ASSERT_EQ(string_at(host.post("/invoke/start_smart_capture"), "status"), "recording") << blocker.name;
    ASSERT_EQ(string_at(host.post("/invoke/create_manual_step"), "status"), "recording") << blocker.name;
    std::string snapshot;
    const auto first_deadline = std::chrono::steady_clock::now() + PromptCalls::kHangDeadline;
    while ((snapshot = host.post("/invoke/smart_capture_snapshot")).find(R"("stepCount":1)") == std::string::npos &&
           std::chrono::steady_clock::now() < first_deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_NE(snapshot.find(R"("stepCount":1)"), std::string::npos) << blocker.name << ": " << snapshot;

    const auto journal = folder_ / "journal.jsonl";
    std::filesystem::remove(journal);
    blocker.plant(journal);
    PromptCalls calls(host, journal);
    EXPECT_TRUE(request_answered(string_at(calls.post("/invoke/create_manual_step"), "status"))) << blocker.name;
    const auto failed_deadline = std::chrono::steady_clock::now() + PromptCalls::kHangDeadline;
    // The step holds its session across the spacing and the settling wait, so
    // a snapshot asked meanwhile waits for the step: seconds on a loaded
    // machine, but never the endless wait of an open on the FIFO.
    while ((snapshot = calls.post("/invoke/smart_capture_snapshot"))
                   .find(R"("lastError":null)") != std::string::npos &&
           std::chrono::steady_clock::now() < failed_deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(string_at(snapshot, "status"), "failed") << blocker.name << ": " << snapshot;
    EXPECT_NE(snapshot.find(R"("lastError":)" + write_failure(blocker.failure)), std::string::npos)
        << blocker.name << ": " << snapshot;
    calls.expect_the_others_answer();
    EXPECT_EQ(calls.post("/shell/quit"), R"({"ok":null})") << blocker.name;
    EXPECT_EQ(host.wait_exit(), std::optional<int>(0)) << blocker.name;
  }
}

// The same for a device capture, whose steps are made by a command.
TEST_F(TestHostRecovery, AJournalReplacedByAFolderOrAFifoFailsTheDeviceStepAtOnce) {
  for (const JournalBlocker& blocker : kJournalBlockers) {
    fresh_data_dir();
    larkpin::test_support::FakeAdb adb(dir_ / "tools");
    HostProcess host(dir_, display_->environment());
    select_device(adb, host);
    ASSERT_EQ(string_at(host.post("/invoke/start_device_capture"), "status"), "recording") << blocker.name;
    ASSERT_EQ(string_at(host.post("/invoke/create_manual_device_step"), "status"), "recording") << blocker.name;

    const auto journal = folder_ / "journal.jsonl";
    std::filesystem::remove(journal);
    blocker.plant(journal);
    PromptCalls calls(host, journal);
    EXPECT_EQ(calls.post("/invoke/create_manual_device_step"), R"({"err":)" + write_failure(blocker.failure) + "}")
        << blocker.name;
    EXPECT_EQ(string_at(calls.post("/invoke/device_capture_snapshot"), "status"), "recording") << blocker.name;
    EXPECT_EQ(calls.post("/invoke/smart_capture_snapshot"), R"({"ok":null})") << blocker.name;
    calls.expect_the_others_answer();
  }
}

// The failure of a write a link inside the session folder would have led elsewhere.
const std::string kLinkOnTheWay = "Too many levels of symbolic links (os error 40)";

// The names a folder holds, sorted.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Puts a link to `outside` where the session's folder `name` was.
void swap_for_link(const std::filesystem::path& session, const char* name, const std::filesystem::path& outside) {
  std::filesystem::remove_all(session / name);
  std::filesystem::create_symlink(outside, session / name);
}

// A running desktop capture whose assets/ becomes a link to a folder
// elsewhere fails at its next screenshot, as with a link in the journal's
// place, and the folder the link leads to receives nothing.
TEST_F(TestHostRecovery, AssetsReplacedByALinkFailTheDesktopCaptureWithNothingWrittenThroughIt) {
  HostProcess host(dir_, display_->environment());
  take_session(host.post("/invoke/select_smart_capture_target", R"({"target":"display"})"));
  ASSERT_EQ(string_at(host.post("/invoke/start_smart_capture"), "status"), "recording");
  ASSERT_EQ(string_at(host.post("/invoke/create_manual_step"), "status"), "recording");
  std::string snapshot;
  const auto first_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((snapshot = host.post("/invoke/smart_capture_snapshot")).find(R"("stepCount":1)") == std::string::npos &&
         std::chrono::steady_clock::now() < first_deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_NE(snapshot.find(R"("stepCount":1)"), std::string::npos) << snapshot;

  const auto outside = dir_ / "outside";
  std::filesystem::create_directories(outside);
  swap_for_link(folder_, "assets", outside);
  EXPECT_TRUE(request_answered(string_at(host.post("/invoke/create_manual_step"), "status")));
  const auto failed_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((snapshot = host.post("/invoke/smart_capture_snapshot")).find(R"("lastError":null)") != std::string::npos &&
         std::chrono::steady_clock::now() < failed_deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(string_at(snapshot, "status"), "failed") << snapshot;
  EXPECT_NE(snapshot.find(R"("lastError":)" + write_failure(kLinkOnTheWay)), std::string::npos) << snapshot;
  EXPECT_EQ(names_in(outside), std::vector<std::string>{});
  EXPECT_EQ(host.post("/shell/quit"), R"({"ok":null})");
  EXPECT_EQ(host.wait_exit(), std::optional<int>(0));
}

// The same for a device capture, whose step answers the failure.
TEST_F(TestHostRecovery, AssetsReplacedByALinkFailTheDeviceStepWithNothingWrittenThroughIt) {
  larkpin::test_support::FakeAdb adb(dir_ / "tools");
  HostProcess host(dir_, display_->environment());
  select_device(adb, host);
  ASSERT_EQ(string_at(host.post("/invoke/start_device_capture"), "status"), "recording");
  ASSERT_EQ(string_at(host.post("/invoke/create_manual_device_step"), "status"), "recording");

  const auto outside = dir_ / "outside";
  std::filesystem::create_directories(outside);
  swap_for_link(folder_, "assets", outside);
  EXPECT_EQ(host.post("/invoke/create_manual_device_step"), R"({"err":)" + write_failure(kLinkOnTheWay) + "}");
  EXPECT_EQ(string_at(host.post("/invoke/device_capture_snapshot"), "status"), "recording");
  EXPECT_EQ(names_in(outside), std::vector<std::string>{});
}

// What another program puts in a video capture's way before its next clip,
// and what the recorder then keeps as its error.
struct ClipBlocker {
  const char* name;
  void (*plant)(const std::filesystem::path& session, const std::filesystem::path& outside);
  std::string failure;
};

const ClipBlocker kClipBlockers[] = {
    {"a link in place of clips/",
     [](const std::filesystem::path& session, const std::filesystem::path& outside) {
       swap_for_link(session, "clips", outside);
     },
     kLinkOnTheWay},
    {"a hard link at the next clip's name",
     [](const std::filesystem::path& session, const std::filesystem::path& outside) {
       std::filesystem::create_hard_link(outside / "kept.txt", session / "clips" / "clip-0002-manual.mp4");
     },
     "File exists (os error 17)"},
};

// A clip that cannot be made is the recorder's error, kept as any clip
// failure is and shown when the capture ends; the file a link or a hard link
// leads to keeps its bytes, and no clip lands beside it.
TEST_F(TestHostRecovery, AClipIsNeverWrittenThroughALinkOrIntoAHardLinkedFile) {
  for (const ClipBlocker& blocker : kClipBlockers) {
    fresh_data_dir();
    const auto outside = dir_ / "outside";
    std::filesystem::create_directories(outside);
    { std::ofstream(outside / "kept.txt") << "keep me"; }
    HostProcess host(dir_, display_->environment());
    ASSERT_TRUE(host.post("/invoke/set_capture_mode", R"({"mode":"video"})").starts_with(R"({"ok":)"));
    ASSERT_TRUE(host.post("/invoke/set_capture_audio", R"({"enabled":false})").starts_with(R"({"ok":)"));
    ASSERT_TRUE(host.post("/invoke/set_clip_length", R"({"length":"short"})").starts_with(R"({"ok":)"));
    take_session(host.post("/invoke/select_smart_capture_target", R"({"target":"display"})"));
    ASSERT_EQ(string_at(host.post("/invoke/start_smart_capture"), "status"), "recording") << blocker.name;
    ASSERT_EQ(string_at(host.post("/invoke/create_manual_step"), "status"), "recording") << blocker.name;
    // The first clip is cut once the quiet after the step has passed, and listed.
    std::string listed;
    const std::string args = R"({"directory":)" + json_text(folder_.string()) + "}";
    // The cut waits for the clip's finish and its sync, on a disk a build may share.
    const auto cut_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((listed = host.post("/invoke/session_clips", args)).find("clip-0001-manual.mp4") == std::string::npos &&
           std::chrono::steady_clock::now() < cut_deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_NE(listed.find("clip-0001-manual.mp4"), std::string::npos) << blocker.name << ": " << listed;

    blocker.plant(folder_, outside);
    ASSERT_EQ(string_at(host.post("/invoke/create_manual_step"), "status"), "recording") << blocker.name;
    std::string snapshot;
    const auto step_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((snapshot = host.post("/invoke/smart_capture_snapshot")).find(R"("stepCount":2)") == std::string::npos &&
           std::chrono::steady_clock::now() < step_deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_NE(snapshot.find(R"("stepCount":2)"), std::string::npos) << blocker.name << ": " << snapshot;

    const std::string done = host.post("/invoke/finalize_smart_capture");
    EXPECT_EQ(string_at(done, "status"), "completed") << blocker.name << ": " << done;
    auto parsed = larkpin::json::parse_value(done);
    ASSERT_TRUE(parsed && parsed->find("ok")) << done;
    const auto* error = parsed->find("ok")->find("lastError");
    ASSERT_TRUE(error && error->is_object()) << blocker.name << ": " << done;
    EXPECT_EQ(error->find("code")->as_string(), "file_write_failed") << blocker.name;
    EXPECT_TRUE(error->find("message")->as_string().ends_with(": " + blocker.failure))
        << blocker.name << ": " << error->find("message")->as_string();
    EXPECT_EQ(names_in(outside), std::vector<std::string>{"kept.txt"}) << blocker.name;
    std::ifstream kept(outside / "kept.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me") << blocker.name;
    EXPECT_EQ(host.post("/shell/quit"), R"({"ok":null})") << blocker.name;
    EXPECT_EQ(host.wait_exit(), std::optional<int>(0)) << blocker.name;
  }
}

TEST_F(TestHostRecovery, AStoredRootHoldingANulIsNotCutAtIt) {
  // The folder the root names up to its NUL, with an interrupted capture in it.
  const std::string id = "2f0c6f3e-6c4e-4a8e-9a43-0d7b1c2e5f10";
  const auto cut = dir_ / "cut";
  std::filesystem::create_directories(cut / id / "assets");
  { std::ofstream(cut / id / "journal.jsonl") << "{}\n"; }
  { std::ofstream(dir_ / "settings.json") << R"({"captureRoot":")" << cut.string() << R"(\u0000x"})"; }
  HostProcess host(dir_, display_->environment());

  EXPECT_NE(host.post("/invoke/desktop_settings").find(R"("isDefaultRoot":true)"), std::string::npos);
  EXPECT_EQ(host.post("/invoke/recoverable_sessions"), R"({"ok":[]})");
  EXPECT_EQ(host.post("/invoke/discard_recovered_capture", session_args(id)),
            R"({"err":{"code":"invalid_state","message":"복구 세션을 찾을 수 없습니다.","recovery":"retry"}})");
  EXPECT_TRUE(std::filesystem::exists(cut / id / "journal.jsonl"));
  EXPECT_EQ(host.post("/shell/quit"), R"({"ok":null})");
  EXPECT_EQ(host.wait_exit(), std::optional<int>(0));
}

}  // namespace
