// Connections that have not said their hello yet are read side by side, so
// none that stays silent holds the extension out, and their number stays
// bounded whatever a local program opens.

#include <fstream>
#include <future>

#include "companion/session_fixture.h"

namespace larkpin::companion {
namespace {

using testing::FakeExtension;
using testing::SessionFixture;
using testing::open_descriptors;
using testing::tcp;

std::size_t resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word) {
    if (word == "VmRSS:") {
      std::size_t kib = 0;
      status >> kib;
      return kib;
    }
  }
  return 0;
}

tcp::socket connect_raw(boost::asio::io_context& io, std::uint16_t port) {
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
  return socket;
}

std::string upgrade_head(bool complete) {
  std::string head =
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
  if (complete) head += "Sec-WebSocket-Version: 13\r\nOrigin: " + testing::kOrigin + "\r\n\r\n";
  return head;
}

using CompanionWaitingRoom = SessionFixture;

TEST_F(CompanionWaitingRoom, HundredsOfSilentConnectionsDoNotDelayPairingAndStayBounded) {
  start();
  const std::size_t descriptors_before = open_descriptors();
  const std::size_t resident_before = resident_kib();

  // Silent sockets, upgrade requests cut off halfway, and finished
  // handshakes that never say hello, all held open.
  boost::asio::io_context io;
  std::vector<tcp::socket> held;
  for (int k = 0; k < 300; ++k) held.push_back(connect_raw(io, port));
  for (int k = 0; k < 150; ++k) {
    held.push_back(connect_raw(io, port));
    boost::asio::write(held.back(), boost::asio::buffer(upgrade_head(false)));
  }
  for (int k = 0; k < 150; ++k) {
    held.push_back(connect_raw(io, port));
    boost::asio::write(held.back(), boost::asio::buffer(upgrade_head(true)));
  }

  auto began = std::chrono::steady_clock::now();
  auto paired = std::async(std::launch::async, [this] {
    FakeExtension client;
    if (!client.connect(port)) return false;
    client.send(hello());
    auto answer = client.receive();
    return answer && *answer == R"({"protocolVersion":1,"type":"paired"})";
  });
  bool answered = paired.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
  EXPECT_TRUE(answered) << "not paired within 2 s";
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(3));

  // Each held socket is one descriptor of this process; the paired client,
  // its own io_context and this one add a few.
  const std::size_t listener_descriptors = open_descriptors() - descriptors_before - held.size();
  EXPECT_LE(listener_descriptors, CompanionListenerOptions{}.max_waiting + 16);
  EXPECT_LT(resident_kib() - resident_before, 64u * 1024) << "KiB grown";

  listener.reset();  // a client still waiting for its handshake is let go
  EXPECT_TRUE(paired.get());
}

TEST_F(CompanionWaitingRoom, NewcomersAreAnsweredBesideALiveSessionWhichKeepsItsPlace) {
  start();
  FakeExtension first;
  say_hello(first);

  FakeExtension early;
  ASSERT_TRUE(early.connect(port));
  early.send(ping());
  EXPECT_EQ(early.receive(), error("not_authenticated", "hello가 필요합니다."));
  FakeExtension impostor;
  ASSERT_TRUE(impostor.connect(port));
  impostor.send(hello("wrong"));
  EXPECT_EQ(impostor.receive(), error("authentication_failed", "설치 pairing token이 일치하지 않습니다."));
  EXPECT_FALSE(impostor.receive()) << "a wrong token ends the newcomer";

  // A right hello waits for the place; the session is served meanwhile.
  early.send(hello());
  first.send("x");
  auto answer = first.receive();
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->starts_with(R"({"code":"invalid_payload")")) << *answer;
  EXPECT_TRUE(manager->snapshot_record().connected);
  first.close();
  EXPECT_EQ(early.receive(), std::string(R"({"protocolVersion":1,"type":"paired"})"));
  EXPECT_TRUE(eventually([](const CompanionSnapshot& s) { return s.connected && s.rejected_events == 2; }));
}

}  // namespace
}  // namespace larkpin::companion
