#include "companion/internal/waiting_room.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>

#include "companion/internal/message_checks.h"
#include "companion/origin_check.h"
#include "companion/server_messages.h"

namespace larkpin::companion::internal {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

constexpr const char* kHandshakeRefused = "WebSocket handshake 거부: ";
constexpr const char* kTimedOut = "the handshake took too long";
constexpr const char* kOriginRefused = "the Origin is not a Chrome extension (HTTP 403)";
constexpr const char* kRoomFull = "too many connections are waiting";

// An upgrade request is a few hundred bytes; the parser's own header limit
// is 8 KiB. Bounds what each waiting connection may make the program hold.
constexpr std::size_t kRequestBytesLimit = 16 * 1024;
// Before its hello a connection has nothing large to say; the session's own
// messages keep the server's limit.
constexpr std::size_t kWaitingMessageLimit = 64 * 1024;

// The id the Origin check found, filled during the handshake and read once
// after it.
struct OriginSlot {
  std::mutex mutex;  // "origin extension lock"
  std::optional<std::string> extension_id;
};

}  // namespace

class WaitingRoom::Guest : public std::enable_shared_from_this<Guest> {
 public:
  Guest(WaitingRoom& room, tcp::socket socket)
      : room_(room), ws_(std::make_unique<WebSocket>(std::move(socket))), deadline_(room.io_) {}

  void start() {
    arm_deadline(room_.context_.options.handshake_limit);
    // Read into the socket's own buffer: what the request leaves there is
    // the start of the WebSocket stream.
    PrefilledSocket& socket = ws_->next_layer();
    socket.buffer().max_size(kRequestBytesLimit);
    http::async_read(socket.next_layer(), socket.buffer(), request_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_request(ec); });
  }

  bool proved() const { return phase_ == Phase::Ready; }

  // Makes way for a newer connection.
  void end_for_newcomer() {
    if (phase_ == Phase::Handshake) {
      refuse_handshake(kRoomFull);
    } else {
      end();
    }
  }

  // Closes the connection and leaves the room.
  void end() {
    if (phase_ == Phase::Gone) return;
    phase_ = Phase::Gone;
    deadline_.cancel();
    beast::error_code ignored;
    beast::get_lowest_layer(*ws_).shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(*ws_).close(ignored);
    room_.leave(*this);
  }

  ReadyConnection hand_over() {
    phase_ = Phase::Gone;
    deadline_.cancel();
    ws_->read_message_max(server_message_limit_);
    ws_->next_layer().buffer().shrink_to_fit();  // the request's room, kept by nothing now
    return ReadyConnection{std::move(ws_), std::move(extension_id_), std::move(hello_)};
  }

 private:
  enum class Phase { Handshake, Hello, Ready, Gone };

  void arm_deadline(std::chrono::milliseconds limit) {
    deadline_.expires_after(limit);
    deadline_.async_wait([self = shared_from_this()](beast::error_code ec) { self->on_deadline(ec); });
  }

  void on_deadline(beast::error_code ec) {
    if (ec || phase_ == Phase::Gone || phase_ == Phase::Ready) return;
    // A wait that had already fired when the next deadline was set.
    if (deadline_.expiry() > asio::steady_timer::clock_type::now()) return;
    if (phase_ == Phase::Handshake) {
      refuse_handshake(kTimedOut);
    } else {
      end();  // no hello in time
    }
  }

  // ---- the handshake -------------------------------------------------------

  void on_request(beast::error_code ec) {
    if (phase_ == Phase::Gone) return;
    if (ec) return refuse_handshake(ec.message());
    if (websocket::is_upgrade(request_)) {
      std::optional<std::string_view> origin;
      if (auto it = request_.find(http::field::origin); it != request_.end()) {
        origin = std::string_view(it->value().data(), it->value().size());
      }
      auto id = companion_origin_extension_id(origin);
      if (!id) return answer_forbidden();
      std::lock_guard lock(origin_.mutex);
      origin_.extension_id = std::move(*id);
    }
    // A request that is no WebSocket upgrade is answered and refused here.
    ws_->async_accept(request_, [self = shared_from_this()](beast::error_code e) { self->on_accepted(e); });
  }

  void answer_forbidden() {
    forbidden_.result(http::status::forbidden);
    forbidden_.version(request_.version());
    forbidden_.set(http::field::content_type, "text/plain; charset=utf-8");
    forbidden_.keep_alive(false);
    forbidden_.body() = kOriginRefusedBody;
    forbidden_.prepare_payload();
    http::async_write(beast::get_lowest_layer(*ws_), forbidden_,
                      [self = shared_from_this()](beast::error_code, std::size_t) {
                        self->refuse_handshake(kOriginRefused);
                      });
  }

  void on_accepted(beast::error_code ec) {
    if (phase_ == Phase::Gone) return;
    if (ec) return refuse_handshake(ec.message());
    {
      std::lock_guard lock(origin_.mutex);
      extension_id_ = origin_.extension_id.value_or("");
    }
    phase_ = Phase::Hello;
    server_message_limit_ = ws_->read_message_max();
    ws_->read_message_max(kWaitingMessageLimit);
    arm_deadline(room_.context_.options.hello_limit);
    read_next();
  }

  void refuse_handshake(const std::string& description) {
    if (phase_ == Phase::Gone) return;
    room_.context_.manager.reject_event(room_.context_.events, kHandshakeRefused + description);
    end();
  }

  // ---- up to the hello -----------------------------------------------------

  void read_next() {
    ws_->async_read(message_, [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_message(ec); });
  }

  void on_message(beast::error_code ec) {
    if (phase_ == Phase::Gone) return;
    if (ec) return end();  // a Close, a message too large, or the connection is gone
    std::string text = beast::buffers_to_string(message_.data());
    message_.consume(message_.size());
    if (!ws_->got_text()) return read_next();  // binary; pings and pongs never reach here
    auto envelope = authenticated_envelope(room_.context_.manager, text, extension_id_);
    std::optional<TextRefusal> refusal = envelope ? before_hello_refusal(*envelope) : envelope.error();
    if (refusal) return answer(std::move(*refusal));
    hello_ = std::move(text);
    phase_ = Phase::Ready;
    deadline_.cancel();
    room_.ready(shared_from_this());
  }

  void answer(TextRefusal refusal) {
    outgoing_ = companion_error_message(refusal.code, refusal.message);
    ws_->text(true);
    ws_->async_write(asio::buffer(outgoing_), [self = shared_from_this(), refusal = std::move(refusal)](
                                                  beast::error_code, std::size_t) {
      if (refusal.recorded) self->room_.context_.manager.reject_event(self->room_.context_.events, *refusal.recorded);
      if (self->phase_ == Phase::Gone) return;
      if (refusal.ends) return self->end();
      self->read_next();
    });
  }

  WaitingRoom& room_;
  std::unique_ptr<WebSocket> ws_;
  asio::steady_timer deadline_;
  Phase phase_ = Phase::Handshake;
  http::request<http::string_body> request_;
  http::response<http::string_body> forbidden_;
  OriginSlot origin_;
  std::string extension_id_;
  std::size_t server_message_limit_ = 0;
  beast::flat_buffer message_;
  std::string outgoing_;
  std::string hello_;
};

WaitingRoom::WaitingRoom(asio::io_context& io, const ConnectionContext& context) : io_(io), context_(context) {}

WaitingRoom::~WaitingRoom() = default;

void WaitingRoom::admit(tcp::socket socket) {
  if (guests_.size() >= context_.options.max_waiting) {
    auto oldest = std::find_if(guests_.begin(), guests_.end(), [](const auto& guest) { return !guest->proved(); });
    if (oldest == guests_.end()) {
      // Only connections with this desktop's credentials wait: the newcomer goes.
      beast::error_code ignored;
      socket.close(ignored);
      context_.manager.reject_event(context_.events, std::string(kHandshakeRefused) + kRoomFull);
      return;
    }
    std::shared_ptr<Guest> kept = *oldest;  // alive past its leaving
    kept->end_for_newcomer();
  }
  auto guest = std::make_shared<Guest>(*this, std::move(socket));
  guests_.push_back(guest);
  guest->start();
}

std::optional<ReadyConnection> WaitingRoom::take_ready() {
  if (ready_.empty()) return std::nullopt;
  std::shared_ptr<Guest> guest = ready_.front();
  ready_.pop_front();
  guests_.remove(guest);
  return guest->hand_over();
}

void WaitingRoom::close_all() {
  auto guests = guests_;
  for (const auto& guest : guests) guest->end();
}

void WaitingRoom::leave(const Guest& guest) {
  auto same = [&guest](const std::shared_ptr<Guest>& g) { return g.get() == &guest; };
  guests_.remove_if(same);
  std::erase_if(ready_, same);
}

void WaitingRoom::ready(const std::shared_ptr<Guest>& guest) { ready_.push_back(guest); }

}  // namespace larkpin::companion::internal
