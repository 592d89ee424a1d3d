#pragma once
// The loopback WebSocket listener of the companion link: one thread that
// binds 127.0.0.1 and serves the link itself. One connection at a time holds
// the session place; the others wait beside it in a bounded waiting room,
// where their handshakes and hellos are read as they come, and the first
// whose hello carries this desktop's credentials takes the place once it is
// free. The thread lives as long as this object; the program keeps it for
// the whole process.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "companion/companion_events.h"
#include "companion/companion_manager.h"
#include "companion/event_forwarder.h"

namespace larkpin::companion {

struct CompanionListenerOptions {
  std::uint16_t port = kCompanionPort;  // 0: any free port (tests)
  // How long an idle session waits before it looks for a changed session.
  std::chrono::milliseconds read_turn{250};
  // A waiting connection that does not finish its handshake, or does not say
  // hello after it, is let go.
  std::chrono::milliseconds handshake_limit{5'000};
  std::chrono::milliseconds hello_limit{10'000};
  // Connections waiting beside the session; a newcomer to a full room sends
  // its oldest connection without a proper hello away.
  std::size_t max_waiting = 64;
  // "companion-updated" goes out at most once per interval.
  std::chrono::milliseconds update_interval{200};
};

class CompanionListener {
 public:
  CompanionListener(std::shared_ptr<CompanionManager> manager, std::shared_ptr<CompanionEvents> events,
                    std::shared_ptr<CompanionEventForwarder> forwarder, CompanionListenerOptions options = {});
  // Ends every connection and the thread.
  ~CompanionListener();
  CompanionListener(const CompanionListener&) = delete;
  CompanionListener& operator=(const CompanionListener&) = delete;

  // Starts the thread and returns at once; fails with
  // "failed to start Chrome companion listener" when it cannot be made.
  std::expected<void, std::string> start();
  // The bound port once binding is over; none when it failed.
  std::optional<std::uint16_t> wait_until_bound();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace larkpin::companion
