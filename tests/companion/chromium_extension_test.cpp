// The real client: Debian's Chromium, headless, loads an unpacked test
// extension whose service worker pairs over the link and sends page events.
// Chromium sets the Origin itself and offers permessage-deflate.

#include <fstream>

#include "companion/session_fixture.h"
#include "support/child_process.h"

namespace larkpin::companion {
namespace {

using testing::FakeExtension;
using testing::SessionFixture;
using testing::kInstallToken;

// Absolute path that SetUp looks for and that the test launches as argv[0]. A machine without this
// exact path skips the test instead of failing it.
constexpr const char* kChromium = "/usr/bin/chromium";

// The directory has to exist already, because opening the stream creates the file but no parents.
// Binary mode keeps the text byte for byte, and the stream is flushed and closed on return, so the
// file is complete before Chromium is started.
void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// The service worker: hello, then two click events of the announced
// session, then it closes the socket once both are acknowledged.
std::string service_worker(std::uint16_t port) {
  // The script is a raw string cut twice, to splice in the install token and the port. Sequence 0
  // carries the hello with a null session token, and 1 and 2 carry the token taken from the paired
  // reply. Both events go out back to back without waiting for the first ack, and the ack of
  // sequence 2 closes the socket. A paired reply without a session token sends nothing, so the
  // session has to be open before the worker connects.
  return R"JS(
const envelope = (sequence, sessionToken, message) => JSON.stringify({
  protocolVersion: 1, extensionId: chrome.runtime.id, installToken: ")JS" + kInstallToken + R"JS(",
  sessionToken: sessionToken, sequence: sequence, message: message });
const event = (id) => ({ type: "semantic-event", payload: { event: {
  eventId: id, eventType: "click", occurredAtMs: Date.now(), url: "https://example.test/", selector: "#go",
  label: "Go", clientPoint: { x: 10, y: 20 }, viewport: { width: 800, height: 600, devicePixelRatio: 1 },
  windowGeometry: { screenX: 0, screenY: 0, outerWidth: 800, outerHeight: 700, innerWidth: 800, innerHeight: 600 },
  sensitive: false, tabId: 1, windowId: 1 } } });
const socket = new WebSocket("ws://127.0.0.1:)JS" +
         std::to_string(port) + R"JS(/");
socket.onopen = () => socket.send(envelope(0, null, { type: "hello" }));
socket.onmessage = (m) => {
  const reply = JSON.parse(m.data);
  if (reply.type === "paired" && reply.sessionToken) {
    socket.send(envelope(1, reply.sessionToken, event("e-1")));
    socket.send(envelope(2, reply.sessionToken, event("e-2")));
  } else if (reply.type === "ack" && reply.acceptedSequence === 2) {
    socket.close();
  }
};
)JS";
}

class ChromiumCompanion : public SessionFixture {
 protected:
  void SetUp() override {
    // The skip leaves SetUp at once, so root_ stays empty and the body does not run. TearDown
    // still does, and must cope with an empty path and no browser.
    if (!std::filesystem::exists(kChromium)) GTEST_SKIP() << "chromium is not installed";
    // The process id keeps test processes running at the same time from sharing an extension
    // directory or a browser profile.
    root_ = std::filesystem::temp_directory_path() / ("larkpin-chromium-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root_ / "extension");
    std::filesystem::create_directories(root_ / "profile");
  }
  void TearDown() override {
    // The browser is let go first, since it uses both the link that the base class takes down and
    // the profile directory deleted below.
    browser_.reset();
    SessionFixture::TearDown();
    // With an error code, a directory that cannot be removed does not throw out of TearDown.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  std::filesystem::path root_;
  std::optional<test_support::ChildProcess> browser_;
};

TEST_F(ChromiumCompanion, TheBrowsersExtensionPairsAndItsEventsAreAcked) {
  // The port is known once the link has started, so the worker script, which has the port written
  // into it, is produced after this.
  start();
  // Opened before the browser starts, so that the reply to the hello has a session token to
  // announce.
  manager->begin_session("s-browser");
  write_file(root_ / "extension" / "manifest.json",
             R"({"manifest_version":3,"name":"Larkpin companion test","version":"1.0",)"
             R"("background":{"service_worker":"sw.js"}})");
  write_file(root_ / "extension" / "sw.js", service_worker(port));
  std::string error;
  const std::string extension = (root_ / "extension").string();
  test_support::ChildProcess::Options browser;
  // The profile is a throwaway one under root_, and the same extension path is given twice: once
  // to load it and once to exempt it from the switch that disables extensions.
  browser.argv = {kChromium, "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                  "--user-data-dir=" + (root_ / "profile").string(), "--load-extension=" + extension,
                  "--disable-extensions-except=" + extension, "about:blank"};
  browser_ = test_support::ChildProcess::start(browser, &error);
  ASSERT_TRUE(browser_) << error;

  // Polls every 50 ms for at most 60 seconds and leaves as soon as two events are accepted. The
  // steady clock keeps a change of the system time from stretching or cutting the wait.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until && manager->snapshot_record().accepted_events < 2) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Read again after the loop, so a timeout fails here with the snapshot's text, which shows how
  // far the pairing got.
  auto snapshot = manager->snapshot_record();
  ASSERT_EQ(snapshot.accepted_events, 2u) << companion_snapshot_text(snapshot);
  EXPECT_TRUE(snapshot.paired);
  EXPECT_EQ(snapshot.rejected_events, 0u);
  auto events = forwarder->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event_id, "e-1");
  EXPECT_EQ(events[1].selector, std::optional<std::string>("#go"));

  // The id the browser's Origin carried is now bound; a forged Origin is
  // refused at the handshake, and another extension's id at hello.
  auto stored = store.entry(kCredentialService, kPairingAccount);
  ASSERT_TRUE(stored);
  auto bound = read_stored_pairing(*stored);
  ASSERT_TRUE(bound && bound->extension_id);
  EXPECT_EQ(bound->extension_id->size(), 32u);
  // Waited for while the browser is still running, so the disconnect comes from the worker's own
  // close after ack 2 and not from the browser going away.
  EXPECT_TRUE(eventually([](const CompanionSnapshot& s) { return !s.connected; })) << "the worker closed its socket";
  browser_.reset();

  auto forged = testing::upgrade_request(port, std::string("https://example.test"));
  EXPECT_EQ(forged.status, 403u);
  EXPECT_EQ(forged.body, "Chrome extension Origin만 허용됩니다.");
  // Also 32 letters from a to p, so it has the form of an extension id. The check below rules out
  // that it happens to be the id Chromium gave the test extension.
  const std::string other = "ponmlkjihgfedcbaponmlkjihgfedcba";
  ASSERT_NE(*bound->extension_id, other);
  FakeExtension impostor;
  ASSERT_TRUE(impostor.connect(port, "chrome-extension://" + other));
  // Origin and envelope name the same id and the install token is the right one, so the binding to
  // the first extension is what remains to refuse this hello.
  impostor.send(R"({"protocolVersion":1,"extensionId":")" + other +
                R"(","installToken":")" + kInstallToken + R"(","sequence":0,"message":{"type":"hello"}})");
  EXPECT_EQ(impostor.receive(),
            std::string(R"({"code":"authentication_failed","message":"등록되지 않은 Chrome extension입니다.","protocolVersion":1,"type":"error"})"));
}

}  // namespace
}  // namespace larkpin::companion
