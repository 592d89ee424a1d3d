/*
 * Runs the real listener and manager under gtest while the test plays the extension's side. A test
 * calls start() first: it seeds the in-memory store, builds the manager over it and leaves the
 * bound port in a member. Clients then connect to that port and exchange JSON text made by the
 * static builders. Accepted events end in the forwarder, and the manager's view of the connection
 * is read from its snapshots. The listener works beside the test thread, so a check that could
 * come too early goes through eventually().
 */
#pragma once
// A listener on a free loopback port over a manager with the install token
// kInstallToken, a recorder of "companion-updated" and a recorder of forwarded events.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "companion/companion_listener.h"
#include "companion/companion_manager.h"
#include "companion/fake_extension.h"
#include "companion/message_texts.h"
#include "companion/recording_events.h"
#include "companion/stored_pairing.h"
#include "fakes/memory_credential_store.h"

namespace larkpin::companion::testing {

// The descriptors this process holds: sockets, and an io_context's own.
inline std::size_t open_descriptors() {
  // The directory iterator's own descriptor is in the listing too, so the count is one high;
  // comparing two counts cancels it.
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

class RecordingForwarder final : public CompanionEventForwarder {
 public:
  std::expected<void, capture_records::CaptureCommandError> forward_companion_event(CompanionSemanticEvent event) override {
    std::lock_guard lock(mutex_);
    // A refused event is not recorded, so events() holds only what was accepted.
    if (refusal) return std::unexpected(*refusal);
    events_.push_back(std::move(event));
    return {};
  }
  std::vector<CompanionSemanticEvent> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::optional<capture_records::CaptureCommandError> refusal;

 private:
  std::mutex mutex_;
  std::vector<CompanionSemanticEvent> events_;
};

class SessionFixture : public ::testing::Test {
 protected:
  void start(CompanionListenerOptions options = {}) {
    // An entry stored before start() is kept, which lets a test begin with a pairing of its own
    // choosing.
    if (!store.entry(kCredentialService, kPairingAccount)) {
      ASSERT_TRUE(store.set(kCredentialService, kPairingAccount, R"({"installToken":")" + kInstallToken + R"("})"));
    }
    manager = *CompanionManager::create(store);
    // Port 0 makes the system pick a free port. It replaces the caller's port, while the other
    // options stay as given.
    options.port = 0;
    listener = std::make_unique<CompanionListener>(manager, events, forwarder, options);
    ASSERT_TRUE(listener->start());
    auto bound = listener->wait_until_bound();
    ASSERT_TRUE(bound);
    port = *bound;
  }

  // The listener goes first, while the manager, forwarder and store it works with still exist.
  void TearDown() override { listener.reset(); }

  // The sequence and session token are pasted in as raw JSON: "null" gives a JSON null, while a
  // string must bring its own quotes, as R"("")" does for an empty one.
  static std::string hello(const std::string& token = kInstallToken, const std::string& sequence = "0",
                           const std::string& session_token = "null") {
    return R"({"protocolVersion":1,"extensionId":")" + std::string(kExtensionId) + R"(","installToken":")" + token +
           R"(","sessionToken":)" + session_token + R"(,"sequence":)" + sequence + R"(,"message":{"type":"hello"}})";
  }
  static std::string ping(const std::string& token = kInstallToken) {
    return R"({"protocolVersion":1,"extensionId":")" + std::string(kExtensionId) + R"(","installToken":")" + token +
           R"(","sequence":0,"message":{"type":"ping"}})";
  }
  static std::string event(std::uint64_t sequence, const std::string& session_token,
                           const std::string& event_json = event_with("eventId", R"("e-1")")) {
    return R"({"protocolVersion":1,"extensionId":")" + std::string(kExtensionId) +
           R"(","installToken":")" + kInstallToken + R"(","sessionToken":")" + session_token + R"(","sequence":)" +
           std::to_string(sequence) + R"(,"message":{"type":"semantic-event","payload":{"event":)" + event_json +
           "}}}";
  }
  static std::string error(const std::string& code, const std::string& message) {
    // Tests compare answers as whole strings, so the compact form and the alphabetical key order
    // used here are part of what they check.
    return R"({"code":")" + code + R"(","message":")" + message + R"(","protocolVersion":1,"type":"error"})";
  }
  static std::string ack(std::uint64_t sequence) {
    return R"({"acceptedSequence":)" + std::to_string(sequence) + R"(,"protocolVersion":1,"type":"ack"})";
  }
  static std::string session_message(const std::string& type, const std::optional<CompanionSession>& session) {
    if (!session) return R"({"protocolVersion":1,"type":")" + type + R"("})";
    return R"({"protocolVersion":1,"sessionId":")" + session->session_id + R"(","sessionToken":")" +
           session->session_token + R"(","type":")" + type + R"("})";
  }

  // Connected and paired; the "paired" answer is consumed.
  void say_hello(FakeExtension& client) {
    ASSERT_TRUE(client.connect(port));
    client.send(hello());
    auto answer = client.receive();
    ASSERT_TRUE(answer) << answer.error();
    ASSERT_TRUE(answer->find(R"("type":"paired")") != std::string::npos) << *answer;
  }

  // Waits (generously) until the condition holds on the manager's snapshot.
  template <class Pred>
  bool eventually(Pred pred) {
    // A condition that never holds costs the full 10 s and gives false, so callers must check the
    // result.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      if (pred(manager->snapshot_record())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  fakes::MemoryCredentialStore store;
  std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();
  std::shared_ptr<RecordingForwarder> forwarder = std::make_shared<RecordingForwarder>();
  std::shared_ptr<CompanionManager> manager;
  std::unique_ptr<CompanionListener> listener;
  std::uint16_t port = 0;
};

}  // namespace larkpin::companion::testing
