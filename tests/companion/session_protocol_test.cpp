// The session protocol against a fake extension client on a real loopback
// connection.

#include <future>

#include "companion/session_fixture.h"

namespace larkpin::companion {
namespace {

using testing::FakeExtension;
using testing::SessionFixture;
using testing::open_descriptors;
using testing::kExtensionId;
using testing::kInstallToken;

using CompanionSession_ = SessionFixture;

TEST_F(CompanionSession_, HelloWithoutACapturePairsAndBindsTheOriginsId) {
  start();
  FakeExtension client;
  ASSERT_TRUE(client.connect(port));
  client.send(hello());
  EXPECT_EQ(client.receive(), std::string(R"({"protocolVersion":1,"type":"paired"})"));
  EXPECT_TRUE(eventually([](const CompanionSnapshot& s) { return s.connected && s.paired; }));
  // start() stored the install token alone, so the extensionId found here was written because of
  // this hello.
  EXPECT_EQ(store.entry(kCredentialService, kPairingAccount),
            std::optional<std::string>(std::string(R"({"installToken":")" + kInstallToken + R"(","extensionId":")") + kExtensionId + "\"}"));
}

TEST_F(CompanionSession_, HelloWhileRecordingCarriesTheSessionAndNoAnnouncementFollows) {
  start();
  // The session begins before the client connects, so its id and token must come inside the
  // "paired" answer rather than in a later "session" message.
  manager->begin_session("s-1");
  auto session = manager->current_session();
  FakeExtension client;
  ASSERT_TRUE(client.connect(port));
  client.send(hello());
  EXPECT_EQ(client.receive(), session_message("paired", session));
  client.send(ping());  // no answer after hello
  // Text that is not JSON always draws an answer, so it serves as a marker: a reply to the ping,
  // or an announcement sent before it, would be read here in its place and fail the check below.
  client.send("not json");
  auto next = client.receive();
  ASSERT_TRUE(next);
  EXPECT_TRUE(next->starts_with(R"({"code":"invalid_payload")")) << *next;
}

// Events 1, 2 and 3 are acked, 5 is refused because 4 is due, and 4 is then accepted. A refusal
// must not move the expected number, or the client could never resume after a gap.
TEST_F(CompanionSession_, EventsInSequenceAreAckedAndAGapIsRefused) {
  start();
  manager->begin_session("s-1");
  std::string token = manager->current_session()->session_token;
  FakeExtension client;
  say_hello(client);
  for (std::uint64_t k = 1; k <= 3; ++k) {
    client.send(event(k, token));
    EXPECT_EQ(client.receive(), ack(k));
  }
  client.send(event(5, token));
  EXPECT_EQ(client.receive(), error("invalid_sequence", "sequence가 연속적이지 않습니다."));
  client.send(event(4, token));
  EXPECT_EQ(client.receive(), ack(4));
  // Events 1 to 4 reached the forwarder and 5 did not. All four carry the default event ID "e-1",
  // so a repeated ID alone does not get an event refused here.
  EXPECT_EQ(forwarder->events().size(), 4u);
  EXPECT_TRUE(eventually([](const CompanionSnapshot& s) {
    return s.accepted_events == 4 && s.rejected_events == 1 && !s.last_error;
  }));
}

TEST_F(CompanionSession_, ASessionBegunWhileConnectedIsAnnouncedAndRestartsTheSequence) {
  start();
  FakeExtension client;
  say_hello(client);
  // Taken before begin_session(), so the measured time covers the whole way from the change to the
  // client's reading of it.
  auto begun = std::chrono::steady_clock::now();
  manager->begin_session("s-2");
  auto session = manager->current_session();
  EXPECT_EQ(client.receive(), session_message("session", session));
  // About one 250 ms turn; the bound is generous for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(5));
  // A new session expects its first event to be number 1, under the token just announced.
  client.send(event(1, session->session_token));
  EXPECT_EQ(client.receive(), ack(1));

  manager->end_session();
  // With no session left, the announcement has the type "session" but neither sessionId nor
  // sessionToken.
  EXPECT_EQ(client.receive(), session_message("session", std::nullopt));
  // Ending the session clears connected although the socket stays open. The client says hello
  // again on the same connection to be counted as connected once more.
  EXPECT_FALSE(manager->snapshot_record().connected);
  client.send(hello());
  EXPECT_EQ(client.receive(), std::string(R"({"protocolVersion":1,"type":"paired"})"));
  EXPECT_TRUE(eventually([](const CompanionSnapshot& s) { return s.connected; }));
}

TEST_F(CompanionSession_, EventRefusalsKeepTheConnectionOpen) {
  start();
  FakeExtension client;
  say_hello(client);
  // With no session there is no token to compare, so the answer is no_active_session and not
  // invalid_session.
  client.send(event(1, "x"));
  EXPECT_EQ(client.receive(), error("no_active_session", "활성 Desktop 녹화가 없습니다."));
  EXPECT_TRUE(eventually([](const CompanionSnapshot& s) {
    return s.last_error == std::optional<std::string>("활성 세션 없는 companion event");
  }));

  manager->begin_session("s-1");
  auto session = manager->current_session();
  // The announcement has to be read off first, or it would be taken for the answer to the first
  // refused event.
  EXPECT_EQ(client.receive(), session_message("session", session));
  const std::string& token = session->session_token;
  using testing::event_with;
  // Each entry uses sequence 1, the number due, so the refusal comes from the token or from the
  // one event field that was changed.
  const std::pair<std::string, std::string> refused[] = {
      {event(1, "wrong"), error("invalid_session", "session token이 일치하지 않습니다.")},
      {event(1, token, event_with("eventId", R"("")")), error("invalid_event", "event ID 길이가 잘못되었습니다.")},
      {event(1, token, event_with("viewport", "[0,1,1]")), error("invalid_event", "viewport가 유효하지 않습니다.")},
      {event(1, token, event_with("url", R"("nope")")), error("invalid_event", "URL이 유효하지 않습니다.")},
      {event(1, token, event_with("url", R"("file:///x")")), error("invalid_event", "http/https URL만 허용됩니다.")},
      {event(1, token, event_with("windowGeometry", "[0,0,10,10,13,10]")),
       error("invalid_event", "Chrome window geometry가 유효하지 않습니다.")},
  };
  for (const auto& [text, answer] : refused) {
    client.send(text);
    EXPECT_EQ(client.receive(), answer) << text;
  }
  // Here the event itself is valid and the forwarder turns it down; the client gets the
  // forwarder's code and message unchanged.
  forwarder->refusal = capture_records::CaptureCommandError::invalid_state("녹화 중일 때만 companion event를 받을 수 있습니다.");
  client.send(event(1, token));
  EXPECT_EQ(client.receive(), error("invalid_state", "녹화 중일 때만 companion event를 받을 수 있습니다."));
  forwarder->refusal.reset();
  client.send(event(1, token));
  EXPECT_EQ(client.receive(), ack(1)) << "refusals leave the expected sequence where it was";
  // Eight events were refused, one before begin_session() and seven after it, yet the count
  // expected here is 7.
  EXPECT_TRUE(eventually([](const CompanionSnapshot& s) { return s.rejected_events == 7 && s.accepted_events == 1; }));
}

TEST_F(CompanionSession_, AnAuthenticationFailureClosesAndCountsOnce) {
  struct Case {
    std::string text;
    std::string message;
  };
  // The first case shows that even a ping has its token checked before the hello: a wrong token
  // closes the connection, while a ping with the right token is only told to say hello, as in
  // BeforeHello.
  const Case cases[] = {
      {ping("wrong"), "설치 pairing token이 일치하지 않습니다."},
      {hello("wrong"), "설치 pairing token이 일치하지 않습니다."},
      {R"({"protocolVersion":2,"extensionId":")" + std::string(kExtensionId) +
           R"(","installToken":")" + kInstallToken + R"(","sequence":0,"message":{"type":"hello"}})",
       "지원하지 않는 companion protocol version입니다."},
      {R"({"protocolVersion":1,"extensionId":"ponmlkjihgfedcbaponmlkjihgfedcba","installToken":")" + kInstallToken + R"(","sequence":0,"message":{"type":"hello"}})",
       "Origin과 extension ID가 일치하지 않습니다."},
  };
  start();
  // One manager serves all the cases, so its count runs on from 1 to 4. Testing for equality also
  // catches a failure counted twice, once for the answer and once for the close.
  std::uint64_t rejected = 0;
  for (const Case& c : cases) {
    FakeExtension client;
    ASSERT_TRUE(client.connect(port));
    client.send(c.text);
    EXPECT_EQ(client.receive(), error("authentication_failed", c.message)) << c.text;
    EXPECT_FALSE(client.receive()) << "the connection ends";
    ++rejected;
    EXPECT_TRUE(eventually([&](const CompanionSnapshot& s) {
      return s.rejected_events == rejected && !s.connected && s.last_error == std::optional<std::string>(c.message);
    })) << c.text;
  }
}

TEST_F(CompanionSession_, ABoundExtensionRefusesAnyOther) {
  const std::string other = "ponmlkjihgfedcbaponmlkjihgfedcba";
  // Stored before start(), which then leaves it alone. The token is right and the hello's ID
  // agrees with its Origin, so only the ID already bound can cause the refusal.
  ASSERT_TRUE(store.set(kCredentialService, kPairingAccount, R"({"installToken":")" + kInstallToken + R"(","extensionId":")" + other + "\"}"));
  start();
  FakeExtension client;
  ASSERT_TRUE(client.connect(port));
  client.send(hello());
  EXPECT_EQ(client.receive(), error("authentication_failed", "등록되지 않은 Chrome extension입니다."));
  EXPECT_FALSE(client.receive());
}

TEST_F(CompanionSession_, BeforeHello) {
  start();
  FakeExtension client;
  ASSERT_TRUE(client.connect(port));
  client.send(ping());
  EXPECT_EQ(client.receive(), error("not_authenticated", "hello가 필요합니다."));
  EXPECT_EQ(manager->snapshot_record().rejected_events, 0u) << "a ping before hello is not counted";
  // The ping and the event get the same error text but differ in effect: the ping leaves the
  // connection usable, while the event is counted and ends it.
  client.send(event(1, "x"));
  EXPECT_EQ(client.receive(), error("not_authenticated", "hello가 필요합니다."));
  EXPECT_FALSE(client.receive()) << "an event before hello ends the connection";
  EXPECT_TRUE(eventually([](const CompanionSnapshot& s) {
    return s.rejected_events == 1 && s.last_error == std::optional<std::string>("인증 전 companion event");
  }));
}

TEST_F(CompanionSession_, MessagesSentWithTheUpgradeRequestAreAnsweredAsIfSentAfterThe101) {
  struct Case {
    std::vector<std::string> texts;
    std::vector<std::string> answers;
    bool ends;
  };
  const std::string paired = R"({"protocolVersion":1,"type":"paired"})";
  // The last case sends two messages with the request: both must be answered, in the order sent,
  // and the refused ping must not keep the hello from pairing.
  const Case cases[] = {
      {{hello()}, {paired}, false},
      {{hello("wrong")}, {error("authentication_failed", "설치 pairing token이 일치하지 않습니다.")}, true},
      {{ping(), hello()}, {error("not_authenticated", "hello가 필요합니다."), paired}, false},
  };
  CompanionListenerOptions options;
  options.hello_limit = std::chrono::seconds(3);  // what a lost hello costs here
  start(options);
  // Each client is destroyed at the end of its turn, which frees the session place for the next
  // case.
  for (const Case& c : cases) {
    testing::EagerClient client(port, c.texts);
    ASSERT_EQ(client.status(), 101u) << c.texts.back();
    for (const std::string& answer : c.answers) EXPECT_EQ(client.receive(), answer) << c.texts.back();
    if (c.ends) {
      EXPECT_FALSE(client.receive()) << "the connection ends";
    } else {
      EXPECT_TRUE(eventually([](const CompanionSnapshot& s) { return s.connected && s.paired; }));
    }
  }
}

TEST_F(CompanionSession_, AnInvalidHelloEndsTheConnection) {
  start();
  // The first hello has sequence 1; the second has sequence 0 but an empty string where the
  // session token should be null. Both get the message about the sequence.
  for (const std::string& text : {hello(kInstallToken, "1"), hello(kInstallToken, "0", R"("")")}) {
    FakeExtension client;
    ASSERT_TRUE(client.connect(port));
    client.send(text);
    EXPECT_EQ(client.receive(), error("invalid_hello", "hello sequence는 0이어야 합니다."));
    EXPECT_FALSE(client.receive());
  }
  // Both hellos carried the right install token, yet paired stays false: an invalid hello must not
  // bind the extension.
  EXPECT_TRUE(eventually([](const CompanionSnapshot& s) {
    return s.rejected_events == 2 && s.last_error == std::optional<std::string>("잘못된 companion hello") && !s.paired;
  }));
}

TEST_F(CompanionSession_, BadInputBinaryAndPings) {
  start();
  FakeExtension client;
  ASSERT_TRUE(client.connect(port));
  client.send("{");
  // The whole parser message is compared, position included: the input ends after its single
  // character, hence column 1.
  EXPECT_EQ(client.receive(), error("invalid_payload", "EOF while parsing an object at line 1 column 1"));
  client.send_binary("\x01\x02");
  // This is a WebSocket control frame, unlike the JSON message of type "ping" sent next. WebSocket
  // requires the pong to carry the same payload back.
  client.ping("are-you-there");
  client.send(ping());
  auto answer = client.receive();
  EXPECT_EQ(answer, error("not_authenticated", "hello가 필요합니다.")) << "binary is ignored; " << (answer ? "" : answer.error());
  // The control ping was sent before the JSON one, so its pong has already come in by the time the
  // answer to the latter is read.
  ASSERT_EQ(client.pongs.size(), 1u);
  EXPECT_EQ(client.pongs[0], "are-you-there");
  // Only "{" counts as rejected; the binary frame and the early JSON ping leave the count at 1.
  EXPECT_TRUE(eventually([](const CompanionSnapshot& s) {
    return s.rejected_events == 1 && s.last_error == std::optional<std::string>("잘못된 companion payload");
  }));
}

TEST_F(CompanionSession_, TheSecondClientIsServedAfterTheFirstLeaves) {
  start();
  FakeExtension first;
  say_hello(first);
  std::atomic<bool> second_paired{false};
  // The second client blocks in receive() until the first leaves, so it needs a thread of its own.
  // The flag is atomic because both threads use it.
  auto second = std::async(std::launch::async, [&] {
    FakeExtension client;
    if (!client.connect(port)) return false;
    client.send(hello());
    auto answer = client.receive();
    second_paired = answer && answer->find(R"("type":"paired")") != std::string::npos;
    client.close();
    return second_paired.load();
  });
  // The first connection holds the session place; the second's hello waits
  // for it until the first ends.
  first.send("x");
  // Any answer will do: it shows that the first connection is still being served.
  EXPECT_TRUE(first.receive());
  EXPECT_FALSE(second_paired.load());
  first.close();
  // get() waits for the second client, which can pair only now that the first has closed.
  EXPECT_TRUE(second.get());
}

TEST_F(CompanionSession_, AResetEndsTheLiveConnection) {
  start();
  FakeExtension client;
  say_hello(client);
  auto reset = manager->reset_pairing(*events);
  ASSERT_TRUE(reset) << reset.error();
  // receive() fails without yielding any message, so the connection ends with no error text sent
  // first.
  EXPECT_FALSE(client.receive()) << "an extension no longer paired gets nothing more";
  EXPECT_FALSE(manager->snapshot_record().connected);
}

TEST_F(CompanionSession_, AClientThatNeverSaysHelloOrFinishesItsHandshakeIsLetGo) {
  CompanionListenerOptions options;
  options.handshake_limit = std::chrono::milliseconds(200);
  options.hello_limit = std::chrono::milliseconds(200);
  start(options);
  boost::asio::io_context io;
  // This socket connects and sends nothing, so the handshake limit applies to it, while mute
  // finishes its handshake and falls under the hello limit. Both stay open on the client's side,
  // so it is the listener that has to end them.
  testing::tcp::socket silent(io);
  silent.connect(testing::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
  FakeExtension mute;
  ASSERT_TRUE(mute.connect(port));
  EXPECT_FALSE(mute.receive()) << "closed for want of a hello";
  FakeExtension client;
  say_hello(client);
  // Only the silent socket can cause this text, since the other two clients completed their
  // handshakes.
  EXPECT_TRUE(eventually([](const CompanionSnapshot& s) {
    return s.last_error && s.last_error->starts_with("WebSocket handshake 거부: ");
  }));
}

TEST_F(CompanionSession_, OriginsAreCheckedAtTheHandshake) {
  start();
  const std::string id = kExtensionId;
  // In order: upper case, a letter short, a letter over, a q outside a to p, a path after the ID,
  // a web origin, the literal text "null" and no Origin header at all.
  const std::optional<std::string> refused[] = {
      "chrome-extension://ABCDEFGHIJKLMNOPABCDEFGHIJKLMNOP", "chrome-extension://" + id.substr(1),
      "chrome-extension://" + id + "a", "chrome-extension://q" + id.substr(1), "chrome-extension://" + id + "/x.html",
      "https://x", "null", std::nullopt};
  std::uint64_t count = 0;
  for (const auto& origin : refused) {
    auto answer = testing::upgrade_request(port, origin);
    EXPECT_EQ(answer.status, 403u) << origin.value_or("(none)");
    EXPECT_EQ(answer.body, "Chrome extension Origin만 허용됩니다.") << origin.value_or("(none)");
    ++count;
    EXPECT_TRUE(eventually([&](const CompanionSnapshot& s) { return s.rejected_events == count; }));
  }
  EXPECT_TRUE(manager->snapshot_record().last_error->starts_with("WebSocket handshake 거부: "));
  // A bare trailing slash is accepted, although a path after the ID was refused above.
  for (const std::string& origin : {"chrome-extension://" + id, "chrome-extension://" + id + "/"}) {
    FakeExtension client;
    EXPECT_TRUE(client.connect(port, origin)) << origin;
    client.send(hello());
    EXPECT_TRUE(client.receive()) << origin;
    // Closing gives up the session place, which the next client needs before its hello is
    // answered.
    client.close();
  }
}

TEST(CompanionListenerStart, ABoundPortIsReportedAndATakenOneIsNot) {
  fakes::MemoryCredentialStore store;
  auto manager = *CompanionManager::create(store);
  auto events = std::make_shared<testing::RecordingEvents>();
  auto forwarder = std::make_shared<testing::RecordingForwarder>();
  CompanionListenerOptions options;
  options.port = 0;
  CompanionListener first(manager, events, forwarder, options);
  ASSERT_TRUE(first.start());
  auto port = first.wait_until_bound();
  ASSERT_TRUE(port);
  auto snapshot = manager->snapshot_record();
  EXPECT_TRUE(snapshot.server_running);
  EXPECT_FALSE(snapshot.last_error);
  EXPECT_EQ(snapshot.port, 43111) << "the snapshot names the product's port";
  EXPECT_EQ(events->count(), 1u);

  // The second listener gets a manager of its own, so the running state and last error read below
  // cannot come from the first.
  auto other = *CompanionManager::create(store);
  options.port = *port;
  CompanionListener second(other, events, forwarder, options);
  // start() succeeds even on a taken port; the failed bind shows only in wait_until_bound() and in
  // the snapshot.
  ASSERT_TRUE(second.start());
  EXPECT_FALSE(second.wait_until_bound());
  auto refused = other->snapshot_record();
  EXPECT_FALSE(refused.server_running);
  ASSERT_TRUE(refused.last_error);
  EXPECT_TRUE(refused.last_error->starts_with("Chrome companion port를 열 수 없습니다: ")) << *refused.last_error;
}

TEST(CompanionListenerStart, AFailedBindLeavesNoSocketOpen) {
  fakes::MemoryCredentialStore store;
  auto manager = *CompanionManager::create(store);
  auto events = std::make_shared<testing::RecordingEvents>();
  auto forwarder = std::make_shared<testing::RecordingForwarder>();
  CompanionListenerOptions options;
  options.port = 0;
  CompanionListener first(manager, events, forwarder, options);
  ASSERT_TRUE(first.start());
  options.port = *first.wait_until_bound();
  // Counted while the first listener is running and holding the port, so a difference later can
  // come only from the second.
  const std::size_t before = open_descriptors();
  {
    // The inner block destroys the second listener before the descriptors are counted again.
    CompanionListener second(manager, events, forwarder, options);
    ASSERT_TRUE(second.start());
    ASSERT_FALSE(second.wait_until_bound());
  }
  EXPECT_EQ(open_descriptors(), before) << "its socket and its io_context's descriptors are closed";
}

}  // namespace
}  // namespace larkpin::companion
