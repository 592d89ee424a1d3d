#pragma once
// The TCP socket under a listener's WebSocket stream. The upgrade request is
// read before the stream takes over, and a read may take in more than the
// request: a client that does not wait for the 101 sends its first frames in
// the same write. Those bytes are kept in the socket's buffer, and the stream
// reads them first, as it would have read them from the connection.

#include <utility>  // before Asio

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffered_read_stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/websocket/teardown.hpp>

namespace larkpin::companion::internal {

class PrefilledSocket
    : public boost::beast::buffered_read_stream<boost::asio::ip::tcp::socket, boost::beast::flat_buffer> {
 public:
  using buffered_read_stream::buffered_read_stream;
};

// How the WebSocket stream ends its connection (found by argument lookup):
// as it ends a plain TCP socket.
inline void teardown(boost::beast::role_type role, PrefilledSocket& socket, boost::beast::error_code& ec) {
  boost::beast::websocket::teardown(role, socket.next_layer(), ec);
}

template <class TeardownHandler>
void async_teardown(boost::beast::role_type role, PrefilledSocket& socket, TeardownHandler&& handler) {
  boost::beast::websocket::async_teardown(role, socket.next_layer(), std::forward<TeardownHandler>(handler));
}

}  // namespace larkpin::companion::internal
