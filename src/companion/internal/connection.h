#pragma once
// The connection that holds the session place, served on the listener
// thread until it ends: the hello that earned the place, then the message
// loop. Connections still waiting for theirs are the waiting room's.

#include <utility>  // before Asio

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <atomic>
#include <memory>
#include <string>

#include "companion/companion_events.h"
#include "companion/companion_listener.h"
#include "companion/companion_manager.h"
#include "companion/event_forwarder.h"
#include "companion/internal/prefilled_socket.h"

namespace larkpin::companion::internal {

using WebSocket = boost::beast::websocket::stream<PrefilledSocket>;

struct ConnectionContext {
  CompanionManager& manager;
  CompanionEvents& events;
  CompanionEventForwarder& forwarder;
  const CompanionListenerOptions& options;
  const std::atomic<bool>& stopping;
};

// A connection past its handshake whose first hello carried this desktop's
// credentials; the hello itself is still to be answered.
struct ReadyConnection {
  std::unique_ptr<WebSocket> ws;
  std::string extension_id;  // the Origin's
  std::string hello;
};

void serve_companion_session(boost::asio::io_context& io, ReadyConnection connection,
                             const ConnectionContext& context);

}  // namespace larkpin::companion::internal
