/*
 * Runs the link on one thread around one io_context. Shared::run() binds, reports the outcome,
 * then alternates between serving a ready connection and running handlers that accept and read
 * newcomers. The listener and its thread share ownership of Shared; start() comes first,
 * wait_until_bound() may then block for the outcome, and destruction raises stopping, wakes the
 * thread and joins it.
 */
#include "companion/companion_listener.h"

#include "base/thread_names.h"

#include <utility>  // before Asio

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <pthread.h>

#include "companion/internal/connection.h"
#include "companion/internal/throttled_events.h"
#include "companion/internal/waiting_room.h"

namespace larkpin::companion {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {
constexpr const char* kBindFailed = "Chrome companion port를 열 수 없습니다: ";
constexpr const char* kAcceptFailed = "Chrome companion 연결 실패: ";
}  // namespace

struct CompanionListener::Shared {
  std::shared_ptr<CompanionManager> manager;
  std::shared_ptr<CompanionEvents> events;
  std::shared_ptr<CompanionEventForwarder> forwarder;
  CompanionListenerOptions options;
  asio::io_context io;
  // Built on io, so it has to be declared after it.
  tcp::acceptor acceptor{io};
  std::atomic<bool> stopping{false};

  std::mutex bound_mutex;
  std::condition_variable bound_changed;
  // Kept apart from bound_port, whose empty value alone could not tell "not yet" from "failed".
  bool bind_over = false;
  std::optional<std::uint16_t> bound_port;

  void finish_binding(std::optional<std::uint16_t> port) {
    std::lock_guard lock(bound_mutex);
    bind_over = true;
    bound_port = port;
    bound_changed.notify_all();
  }

  void run() {
    name_current_thread(thread_names::kCompanionListener);
    internal::ThrottledCompanionEvents updates(io, *manager, *events, options.update_interval);
    boost::system::error_code ec;
    tcp::endpoint endpoint(asio::ip::address_v4::loopback(), options.port);
    acceptor.open(endpoint.protocol(), ec);
    // Each step runs only if the one before succeeded, so ec keeps the first failure.
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      boost::system::error_code ignored;
      acceptor.close(ignored);
      manager->record_error(updates, kBindFailed + ec.message());
      finish_binding(std::nullopt);
      return;
    }
    manager->mark_server_running();
    // Publishing builds a snapshot, which waits for the stored pairing. A caller of
    // wait_until_bound() therefore waits for that read too, and then finds the server marked as
    // running.
    manager->publish(updates);
    // Asks the socket rather than the options, since port 0 lets the system choose.
    finish_binding(acceptor.local_endpoint().port());

    internal::ConnectionContext context{*manager, updates, *forwarder, options, stopping};
    internal::WaitingRoom room(io, context);
    accept_next(room, context);
    while (!stopping.load()) {
      if (auto ready = room.take_ready()) {
        // Blocks until that session has ended; newcomers progress meanwhile because the session
        // runs the same io_context.
        internal::serve_companion_session(io, std::move(*ready), context);
        continue;
      }
      if (io.stopped()) io.restart();
      io.run_one();
    }
    // Every connection ends and its handlers finish before the room goes.
    room.close_all();
    boost::system::error_code ignored;
    acceptor.close(ignored);
    updates.flush();
    // Drains the cancelled handlers while room, context and updates, all locals of this function,
    // still exist.
    io.restart();
    io.run();
  }

  // Accepting goes on while a session is served: the waiting room reads
  // newcomers beside it.
  void accept_next(internal::WaitingRoom& room, const internal::ConnectionContext& context) {
    // Each completed accept starts the next, even after a recorded error. Returning early on
    // shutdown breaks that chain, which lets the final io.run() finish.
    acceptor.async_accept([this, &room, &context](boost::system::error_code ec, tcp::socket socket) {
      if (stopping.load() || ec == asio::error::operation_aborted) return;
      if (ec) {
        manager->record_error(context.events, kAcceptFailed + ec.message());
      } else {
        room.admit(std::move(socket));
      }
      accept_next(room, context);
    });
  }
};

CompanionListener::CompanionListener(std::shared_ptr<CompanionManager> manager, std::shared_ptr<CompanionEvents> events,
                                     std::shared_ptr<CompanionEventForwarder> forwarder,
                                     CompanionListenerOptions options)
    : shared_(std::make_shared<Shared>()) {
  shared_->manager = std::move(manager);
  shared_->events = std::move(events);
  shared_->forwarder = std::move(forwarder);
  shared_->options = options;
}

CompanionListener::~CompanionListener() {
  if (!thread_.joinable()) return;
  // Set before the wake-up is posted; the other way round the thread could wake, see false and
  // sleep again.
  shared_->stopping.store(true);
  // Only wakes the thread. It holds nothing: a thread that has already left
  // (a failed bind) never runs it, and it goes with the io_context.
  asio::post(shared_->io, [] {});
  thread_.join();
}

std::expected<void, std::string> CompanionListener::start() {
  try {
    // The thread holds its own reference to Shared, not to the listener object.
    thread_ = std::thread([shared = shared_] { shared->run(); });
  } catch (const std::system_error&) {
    return std::unexpected(std::string("failed to start Chrome companion listener"));
  }
  return {};
}

// Needs a successful start() first, as only the thread ends this wait.
std::optional<std::uint16_t> CompanionListener::wait_until_bound() {
  std::unique_lock lock(shared_->bound_mutex);
  shared_->bound_changed.wait(lock, [this] { return shared_->bind_over; });
  return shared_->bound_port;
}

}  // namespace larkpin::companion
