#pragma once
// The loopback WebSocket listener of the companion link: one thread that
// binds 127.0.0.1, accepts one connection at a time and serves it itself;
// connections arriving meanwhile wait in the system's backlog. The thread
// lives as long as this object; the program keeps it for the whole process.

#include <atomic>
#include <chrono>
#include <condition_variable>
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
  // How long an idle connection waits before it looks for a changed session.
  std::chrono::milliseconds read_turn{250};
  // A client that holds the only slot without finishing its handshake, or
  // without saying hello after it, is let go.
  std::chrono::milliseconds handshake_limit{10'000};
  std::chrono::milliseconds hello_limit{30'000};
};

class CompanionListener {
 public:
  CompanionListener(std::shared_ptr<CompanionManager> manager, std::shared_ptr<CompanionEvents> events,
                    std::shared_ptr<CompanionEventForwarder> forwarder, CompanionListenerOptions options = {});
  // Ends the connection in service and the thread.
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
