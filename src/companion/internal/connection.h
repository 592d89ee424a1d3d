#pragma once
// One accepted connection of the listener, served on the listener thread
// until it ends: the handshake with the Origin check, then the message loop.

#include <utility>  // before Asio

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <atomic>

#include "companion/companion_events.h"
#include "companion/companion_listener.h"
#include "companion/companion_manager.h"
#include "companion/event_forwarder.h"

namespace larkpin::companion::internal {

struct ConnectionContext {
  CompanionManager& manager;
  CompanionEvents& events;
  CompanionEventForwarder& forwarder;
  const CompanionListenerOptions& options;
  const std::atomic<bool>& stopping;
};

void serve_companion_connection(boost::asio::io_context& io, boost::asio::ip::tcp::socket socket,
                                const ConnectionContext& context);

}  // namespace larkpin::companion::internal
