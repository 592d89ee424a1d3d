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

// A text frame as a client sends it (masked); texts under 64 KiB.
inline std::string masked_text_frame(const std::string& text) {
  const char key[4] = {'\x37', '\xfa', '\x21', '\x3d'};
  std::string frame(1, '\x81');  // FIN, text
  if (text.size() < 126) {
    frame += static_cast<char>(0x80 | text.size());
  } else {
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>(text.size() >> 8);
    frame += static_cast<char>(text.size() & 0xFF);
  }
  frame.append(key, 4);
  for (std::size_t k = 0; k < text.size(); ++k) frame += static_cast<char>(text[k] ^ key[k % 4]);
  return frame;
}

// A client that does not wait for the 101: its upgrade request and its first
// messages leave in one write. Reads the server's frames itself, since a
// Beast client stream cannot start past a handshake it did not make.
class EagerClient {
 public:
  EagerClient(std::uint16_t port, const std::vector<std::string>& texts) {
    socket_.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
    std::string bytes =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nOrigin: " + kOrigin + "\r\n\r\n";
    for (const std::string& text : texts) bytes += masked_text_frame(text);
    boost::asio::write(socket_, boost::asio::buffer(bytes));
    http::response<http::empty_body> response;
    beast::error_code ec;
    http::read(socket_, buffer_, response, ec);
    status_ = ec ? 0 : response.result_int();
  }

  unsigned status() const { return status_; }

  // The next text message (pings skipped), or why there is none.
  std::expected<std::string, std::string> receive() {
    for (;;) {
      if (auto filled = fill(2); !filled) return std::unexpected(filled.error());
      const auto* head = static_cast<const unsigned char*>(buffer_.data().data());
      const unsigned opcode = head[0] & 0x0F;
      std::size_t length = head[1] & 0x7F;
      std::size_t header = 2;
      if (length == 127) return std::unexpected("a frame too large for this client");
      if (length == 126) {
        if (auto filled = fill(4); !filled) return std::unexpected(filled.error());
        head = static_cast<const unsigned char*>(buffer_.data().data());
        length = std::size_t{head[2]} << 8 | head[3];
        header = 4;
      }
      if (auto filled = fill(header + length); !filled) return std::unexpected(filled.error());
      std::string payload(static_cast<const char*>(buffer_.data().data()) + header, length);
      buffer_.consume(header + length);
      if (opcode == 0x8) return std::unexpected("closed");
      if (opcode == 0x1) return payload;
    }
  }

 private:
  std::expected<void, std::string> fill(std::size_t bytes) {
    while (buffer_.size() < bytes) {
      beast::error_code ec;
      const std::size_t got = socket_.read_some(buffer_.prepare(4096), ec);
      if (ec) return std::unexpected(ec.message());
      buffer_.commit(got);
    }
    return {};
  }

  boost::asio::io_context io_;
  tcp::socket socket_{io_};
  beast::flat_buffer buffer_;
  unsigned status_ = 0;
};

}  // namespace larkpin::companion::testing
