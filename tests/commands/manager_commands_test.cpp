// The commands served by the other managers, open_studio_url and
// read_capture_manifest.

#include <algorithm>

#include "commands/cloud_site.h"
#include "commands/refusing_capture.h"
#include "commands_harness.h"

namespace larkpin::testing {
namespace {

// Sends commands by name through a Harness and compares the ok flag and JSON text that come back,
// while the harness's fake managers supply the data or the error and log the calls that reach
// them. A test sets up a fake first, then calls, then reads that fake's log or the shell's list of
// opened links. The manifest tests put a real file under data_dir instead and check the text as
// the command writes it out again. The last test swaps the application inside a harness so that a
// refusing capture stands before the fake or replaces it, and asks an untouched harness for the
// reference answers.
TEST(ManagerCommands, PassThroughAnswers) {
  Harness h;
  // The quotes in the title must come back escaped, and the missing preview must appear as null
  // instead of being left out.
  h.windows->windows.push_back(CaptureWindowOption{"42", "Notes \"draft\"", "gedit", 800, 600, std::nullopt});
  EXPECT_EQ(h.call("capture_window_options"),
            (page_bridge::Answer{true, R"([{"id":"42","title":"Notes \"draft\"","appName":"gedit","width":800,"height":600,"preview":null}])"}));
  EXPECT_EQ(h.call("device_inventory", R"({"customAdbPath":"/opt/adb"})").json, R"({"devices":[],"adbPath":null,"adbError":null})");
  // Only the log shows that the custom path reached the manager, because adbPath is null in the
  // answer.
  EXPECT_EQ(h.device->log.calls(), (std::vector<std::string>{"list_devices /opt/adb"}));
  EXPECT_EQ(h.call("desktop_connection_snapshot"), (page_bridge::Answer{true, R"({"status":"disconnected"})"}));
  EXPECT_EQ(h.call("begin_desktop_connection"), (page_bridge::Answer{true, R"({"status":"waiting-for-browser"})"}));
  h.cloud->next_error = CloudError{"local_io_failed", "credential store locked", true};
  EXPECT_EQ(h.call("disconnect_desktop_connection"),
            (page_bridge::Answer{false, R"({"code":"local_io_failed","message":"credential store locked","retryable":true})"}));
  EXPECT_EQ(h.call("companion_snapshot"), (page_bridge::Answer{true, R"({"port":43111})"}));
  // This error is plain text, so the failed answer is a JSON string, unlike the cloud error above,
  // which is an object with a code.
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
  // The expected text comes from the serializer itself, so this checks that the command passes the
  // records on unchanged, not how a record is laid out.
  EXPECT_EQ(h.call("recoverable_sessions").json, capture_records::recoverable_sessions_text(h.smart->recoverable));
  EXPECT_EQ(h.call("preserve_recovered_capture", R"({"sessionId":"abc"})"), (page_bridge::Answer{true, "\"/tmp/captures/abc\""}));
  EXPECT_EQ(h.call("discard_recovered_capture", R"({"sessionId":"abc"})"), (page_bridge::Answer{true, "null"}));
  // The refusal comes from the error set here, not from a look at the id: the test shows how such
  // an error is passed on, with invalid_state supplying the code and the retry recovery.
  h.smart->next_error = CaptureCommandError::invalid_state("유효하지 않은 session ID입니다.");
  EXPECT_EQ(h.call("discard_recovered_capture", R"({"sessionId":"../x"})").json,
            R"({"code":"invalid_state","message":"유효하지 않은 session ID입니다.","recovery":"retry"})");
}

TEST(ManagerCommands, OpenStudioUrl) {
  Harness h;
  const std::string site = kCloudWebSiteAddress;
  const std::string refused = R"({"code":"invalid_studio_url","message":"허용되지 않은 Studio URL입니다.","retryable":false})";
  // Near misses of an accepted link: a query string, plain http, an upper-case scheme, project for
  // projects, and no closing /edit. substr(5) drops the letters of https and keeps the rest of the
  // address.
  for (std::string url : {site + "/projects/p1/edit?x=1", "http" + site.substr(5) + "/projects/p1/edit",
                          "HTTPS" + site.substr(5) + "/projects/p1/edit", site + "/project/p1/edit", site + "/projects/p1"}) {
    EXPECT_EQ(h.call("open_studio_url", "{\"url\":" + json_string(url) + "}"), (page_bridge::Answer{false, refused})) << url;
  }
  EXPECT_TRUE(h.shell.opened_urls().empty());
  // The second link has no project id between projects and edit and is accepted all the same.
  for (std::string url : {site + "/projects/p1/edit", site + "/projects/edit"}) {
    EXPECT_EQ(h.call("open_studio_url", "{\"url\":" + json_string(url) + "}"), (page_bridge::Answer{true, "null"})) << url;
  }
  EXPECT_EQ(h.shell.opened_urls().size(), 2u);
  // The link itself passes the check, so this failure is the shell's; it is retryable, while a
  // refused link is not.
  h.shell.fail_open_url("no browser");
  EXPECT_EQ(h.call("open_studio_url", "{\"url\":" + json_string(site + "/projects/p1/edit") + "}"),
            (page_bridge::Answer{false, R"({"code":"open_studio_failed","message":"no browser","retryable":true})"}));
}

// A program started for another service builds its studio links from that
// service's address; opening them must not refuse its own links, nor open
// pages of the built-in site instead.
TEST(ManagerCommands, OpenStudioUrlAcceptsTheCloudManagersOwnWebSite) {
  Harness h;
  // The address changes after the harness is built, so the command has to ask the cloud manager
  // for it when it runs.
  h.cloud->site_address = "https://127.0.0.1:4443";
  const std::string own = "https://127.0.0.1:4443/projects/project-1/edit";
  EXPECT_EQ(h.call("open_studio_url", "{\"url\":" + json_string(own) + "}"), (page_bridge::Answer{true, "null"}));
  EXPECT_EQ(h.shell.opened_urls(), (std::vector<std::string>{own}));
  const std::string built_in = std::string(kCloudWebSiteAddress) + "/projects/project-1/edit";
  EXPECT_EQ(h.call("open_studio_url", "{\"url\":" + json_string(built_in) + "}"),
            (page_bridge::Answer{false, R"({"code":"invalid_studio_url","message":"허용되지 않은 Studio URL입니다.","retryable":false})"}));
  EXPECT_EQ(h.shell.opened_urls().size(), 1u);
}

TEST(ManagerCommands, ReadCaptureManifest) {
  Harness h;
  auto dir = h.data_dir / "cap";
  std::string payload = "{\"directory\":" + json_string(dir.string()) + "}";
  // Nothing exists under dir yet, hence error 2. The write_file call below creates the folder
  // along with the file.
  EXPECT_EQ(h.call("read_capture_manifest", payload),
            (page_bridge::Answer{false, R"j({"code":"local_io_failed","message":"No such file or directory (os error 2)","retryable":true})j"}));
  // Line breaks and spaces vanish and the keys come back sorted, a before b, while the array keeps
  // its order.
  write_file(dir / "manifest-v1.json", "{\n  \"b\": 1,\n  \"a\": [true, null, \"x\"]\n}\n");
  EXPECT_EQ(h.call("read_capture_manifest", payload), (page_bridge::Answer{true, R"({"a":[true,null,"x"],"b":1})"}));
  // The text stops where the value of b should begin. Its second line is two spaces, the quoted b,
  // a colon and a space: seven characters, hence column 7.
  write_file(dir / "manifest-v1.json", "{\n  \"b\": ");
  EXPECT_EQ(h.call("read_capture_manifest", payload),
            (page_bridge::Answer{false, R"({"code":"local_io_failed","message":"EOF while parsing a value at line 2 column 7","retryable":true})"}));
}

// A manifest or an argument object with very many keys is read whole and
// answered before the harness stops waiting, keys sorted, a repeated key's
// later value kept.
TEST(ManagerCommands, ReadCaptureManifestWithVeryManyKeys) {
  constexpr int kKeys = 100000;
  auto key = [](int k) {
    std::string digits = std::to_string(k);
    // Padding to six digits makes text order equal number order: 42 becomes k000042, ahead of
    // k000100. The largest number, 99999, has five digits, so the subtraction cannot wrap.
    return "k" + std::string(6 - digits.size(), '0') + digits;
  };
  Harness h;
  auto dir = h.data_dir / "cap";
  std::string manifest = "{\"b\":0,";
  std::string payload = "{";
  // Counting down writes the keys in reverse, so a sorted answer cannot come from keeping the
  // file's order.
  for (int k = kKeys - 1; k >= 0; --k) {
    manifest += "\"" + key(k) + "\":" + std::to_string(k) + ",";
    payload += "\"" + key(k) + "\":0,";
  }
  manifest += "\"b\":1}";
  // The one argument that matters stands last, so it is found only after the 100,000 unrelated
  // keys have been read and ignored.
  payload += "\"directory\":" + json_string(dir.string()) + "}";
  write_file(dir / "manifest-v1.json", manifest);
  std::string expected = "{\"b\":1,";
  for (int k = 0; k < kKeys; ++k) expected += "\"" + key(k) + "\":" + std::to_string(k) + ",";
  // Turns the comma left by the last key into the closing brace.
  expected.back() = '}';
  EXPECT_EQ(h.call("read_capture_manifest", payload), (page_bridge::Answer{true, expected}));
}

// A manifest within its size bound is answered for a few times its size:
// an empty array is three bytes of text but a 32-byte value in a tree. The
// ratio is the same at 128 MiB; 16 MiB keeps the test quick.
TEST(ManagerCommands, ReadCaptureManifestOfEmptyArraysTakesAFewTimesItsSize) {
  Harness h;
  auto dir = h.data_dir / "cap";
  const std::uint64_t file_bytes = write_empty_arrays_manifest(dir, 16u << 20);
  std::string payload = "{\"directory\":" + json_string(dir.string()) + "}";
  page_bridge::Answer answer;
  // Only the call is measured. The answer is assigned to a variable outside the lambda, so it
  // outlives the measurement and can be checked below.
  const std::uint64_t growth_bytes = peak_growth_bytes([&] { answer = h.call("read_capture_manifest", payload); });

  ASSERT_TRUE(answer.ok) << answer.json.substr(0, 200);
  EXPECT_EQ(answer.json.size(), file_bytes);
  // The manifest is already compact, so writing it out again must give the same bytes.
  EXPECT_EQ(answer.json, read_file(dir / "manifest-v1.json"));
  if (test_support::kPeakMemoryMeaningful) {
    // For 16 MiB the limit is 64 MiB. A tree with 32 bytes for every three bytes of text would
    // need about 170 MiB and fail.
    EXPECT_LT(growth_bytes, 4 * file_bytes) << "peak resident memory grew by " << (growth_bytes >> 20) << " MiB for "
                                            << (file_bytes >> 20) << " MiB";
  }
}

// The harness's application again, with this desktop capture in place of the
// fake one and the harness's other managers.
void use_desktop_capture(Harness& h, std::shared_ptr<SmartCaptureManager> smart,
                         std::shared_ptr<CaptureWindowCatalog> windows) {
  // The new App is built from the old one's shell before the assignment destroys the old one. It
  // starts without managers, so they are all registered again below.
  h.app = std::make_unique<App>(h.app->shell(), h.runtime);
  // h.smart still points to the fake, so a test can read its log after a wrapper has taken its
  // place.
  h.app->states().manage<SmartCaptureManager>(std::move(smart));
  h.app->states().manage<CaptureWindowCatalog>(std::move(windows));
  h.app->states().manage<DeviceCaptureManager>(h.device);
  h.app->states().manage<DesktopCloudManager>(h.cloud);
  h.app->states().manage<CompanionManager>(h.companion);
  h.app->states().manage<SettingsManager>(h.settings);
  h.app->states().manage<ShortcutRegistry>(h.registry);
}

// Where the display cannot be captured, what reads it is refused with the
// stand-in's record; every other answer is that of the manager behind it,
// or the same refusal when there is none.
TEST(ManagerCommands, ARefusingDesktopCaptureRefusesWhatReadsTheDisplay) {
  const CaptureCommandError refusal{CaptureErrorCode::UnsupportedPlatform, "화면을 읽을 수 없습니다.", Recovery::None};
  const page_bridge::Answer refused{false, compact_json(refusal)};
  struct Call {
    const char* command;
    const char* payload;
    bool reads_display;
  };
  const Call calls[] = {
      {"select_smart_capture_target", R"({"target":"display"})", true},
      {"select_smart_capture_target", R"({"target":"window","windowId":"42"})", true},
      {"select_mirrored_device_target", R"({"platform":"android"})", true},
      {"start_smart_capture", "{}", true},
      {"pause_smart_capture", "{}", false},
      {"resume_smart_capture", "{}", false},
      {"create_manual_step", "{}", false},
      {"finalize_smart_capture", "{}", false},
      {"recoverable_sessions", "{}", false},
      {"preserve_recovered_capture", R"({"sessionId":"s1"})", false},
      {"discard_recovered_capture", R"({"sessionId":"s1"})", false},
  };

  Harness fake;  // the manager's own answers, asked directly
  fake.smart->recoverable.push_back(RecoverableSession{"s1", SessionStatus::Recording, 2, 1, "/captures/s1"});
  Harness behind;
  // Both fakes start with the same sessions, or the answers compared below would differ for that
  // reason alone.
  behind.smart->recoverable = fake.smart->recoverable;
  use_desktop_capture(behind, std::make_shared<RefusingSmartCaptureManager>(refusal, behind.smart), behind.windows);
  Harness alone;
  use_desktop_capture(alone, std::make_shared<RefusingSmartCaptureManager>(refusal), std::make_shared<NoCaptureWindows>());

  for (const Call& c : calls) {
    EXPECT_EQ(alone.call(c.command, c.payload), refused) << c.command << " " << c.payload;
    // For a command that reads the display, the conditional skips fake.call too. Both fakes
    // therefore receive the same commands in the same order, and their states stay in step.
    EXPECT_EQ(behind.call(c.command, c.payload), c.reads_display ? refused : fake.call(c.command, c.payload))
        << c.command << " " << c.payload;
  }
  // With no manager behind it, the snapshot and the window list are empty successes, not refusals.
  EXPECT_EQ(alone.call("smart_capture_snapshot"), (page_bridge::Answer{true, "null"}));
  EXPECT_EQ(alone.call("capture_window_options"), (page_bridge::Answer{true, "[]"}));
  EXPECT_EQ(behind.call("smart_capture_snapshot"), fake.call("smart_capture_snapshot"));
  const std::vector<std::string> reached = behind.smart->log.calls();
  EXPECT_EQ(std::count(reached.begin(), reached.end(), "select_target"), 0);
  EXPECT_EQ(std::count(reached.begin(), reached.end(), "start_recording"), 0);
}

}  // namespace
}  // namespace larkpin::testing
