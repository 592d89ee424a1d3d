#pragma once
// A stand-in for the companion extension: a Beast WebSocket client on
// 127.0.0.1 that sends the Origin a browser would (or any other).

#include <utility>  // before Asio

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace larkpin::companion::testing {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;

inline const std::string kOrigin = "chrome-extension://abcdefghijklmnopabcdefghijklmnop";

class FakeExtension {
 public:
  // Connects and completes the handshake; the error text otherwise.
  std::expected<void, std::string> connect(std::uint16_t port, std::optional<std::string> origin = kOrigin) {
    beast::error_code ec;
    ws_.next_layer().connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port), ec);
    if (ec) return std::unexpected(ec.message());
    ws_.set_option(websocket::stream_base::decorator([origin](websocket::request_type& request) {
      if (origin) request.set(http::field::origin, *origin);
    }));
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
      if (kind == websocket::frame_type::pong) pongs.emplace_back(payload);
    });
    websocket::response_type response;
    ws_.handshake(response, "127.0.0.1:" + std::to_string(port), "/", ec);
    if (ec) return std::unexpected(ec.message());
    return {};
  }

  void send(const std::string& text) {
    ws_.text(true);
    ws_.write(boost::asio::buffer(text));
  }
  void send_binary(const std::string& bytes) {
    ws_.binary(true);
    ws_.write(boost::asio::buffer(bytes));
  }
  void ping(const std::string& payload) { ws_.ping(websocket::ping_data(payload.c_str())); }

  // The next text message, or the read's error text (the server closed).
  std::expected<std::string, std::string> receive() {
    beast::flat_buffer buffer;
    beast::error_code ec;
    ws_.read(buffer, ec);
    if (ec) return std::unexpected(ec.message());
    return beast::buffers_to_string(buffer.data());
  }

  void close() {
    beast::error_code ec;
    ws_.close(websocket::close_code::normal, ec);
  }

  std::vector<std::string> pongs;

 private:
  boost::asio::io_context io_;
  websocket::stream<tcp::socket> ws_{io_};
};

struct HttpAnswer {
  unsigned status = 0;
  std::string body;
};

// A raw upgrade request, to see the HTTP answer of a refusal.
inline HttpAnswer upgrade_request(std::uint16_t port, std::optional<std::string> origin) {
  boost::asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
  http::request<http::empty_body> request{http::verb::get, "/", 11};
  request.set(http::field::host, "127.0.0.1");
  request.set(http::field::upgrade, "websocket");
  request.set(http::field::connection, "Upgrade");
  request.set(http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
  request.set(http::field::sec_websocket_version, "13");
  if (origin) request.set(http::field::origin, *origin);
  http::write(socket, request);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  beast::error_code ec;
  http::read(socket, buffer, response, ec);
  return HttpAnswer{response.result_int(), response.body()};
}

}  // namespace larkpin::companion::testing
