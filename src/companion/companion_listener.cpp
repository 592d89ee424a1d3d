#include "companion/companion_listener.h"

#include "base/thread_names.h"

#include <utility>  // before Asio

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <pthread.h>

#include "companion/internal/connection.h"
#include "companion/internal/io_turns.h"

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
  tcp::acceptor acceptor{io};
  std::atomic<bool> stopping{false};

  std::mutex bound_mutex;
  std::condition_variable bound_changed;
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
    boost::system::error_code ec;
    tcp::endpoint endpoint(asio::ip::address_v4::loopback(), options.port);
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      boost::system::error_code ignored;
      acceptor.close(ignored);
      manager->record_error(*events, kBindFailed + ec.message());
      finish_binding(std::nullopt);
      return;
    }
    manager->mark_server_running();
    manager->publish(*events);
    finish_binding(acceptor.local_endpoint().port());

    internal::ConnectionContext context{*manager, *events, *forwarder, options, stopping};
    while (!stopping.load()) {
      bool accepted = false;
      boost::system::error_code accept_ec;
      tcp::socket socket(io);
      acceptor.async_accept(socket, [&](boost::system::error_code e) {
        accept_ec = e;
        accepted = true;
      });
      internal::run_until(io, accepted);
      if (stopping.load()) return;
      if (accept_ec) {
        manager->record_error(*events, kAcceptFailed + accept_ec.message());
        continue;
      }
      internal::serve_companion_connection(io, std::move(socket), context);
    }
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
  shared_->stopping.store(true);
  // The handler must not own the state whose queue holds it: a thread that
  // has already left (a failed bind) never runs it, and it goes with the
  // io_context.
  asio::post(shared_->io, [shared = shared_.get()] {
    boost::system::error_code ignored;
    shared->acceptor.close(ignored);
  });
  thread_.join();
}

std::expected<void, std::string> CompanionListener::start() {
  try {
    thread_ = std::thread([shared = shared_] { shared->run(); });
  } catch (const std::system_error&) {
    return std::unexpected(std::string("failed to start Chrome companion listener"));
  }
  return {};
}

std::optional<std::uint16_t> CompanionListener::wait_until_bound() {
  std::unique_lock lock(shared_->bound_mutex);
  shared_->bound_changed.wait(lock, [this] { return shared_->bind_over; });
  return shared_->bound_port;
}

}  // namespace larkpin::companion
