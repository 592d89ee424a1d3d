// The session protocol of one connection. Everything runs on the listener
// thread; the companion state lock is taken only inside the manager's calls,
// never across a send, the forwarding or an event.

#include <utility>  // before Asio

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "base/secret_compare.h"
#include "companion/client_message.h"
#include "companion/event_checks.h"
#include "companion/internal/connection.h"
#include "companion/internal/io_turns.h"
#include "companion/origin_check.h"
#include "companion/server_messages.h"

namespace larkpin::companion::internal {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using Kind = CompanionClientMessage::Kind;

constexpr const char* kHandshakeRefused = "WebSocket handshake 거부: ";

namespace session_refusal {
inline constexpr const char* kInvalidPayload = "잘못된 companion payload";
inline constexpr const char* kHelloSequence = "hello sequence는 0이어야 합니다.";
inline constexpr const char* kInvalidHello = "잘못된 companion hello";
inline constexpr const char* kHelloFirst = "hello가 필요합니다.";
inline constexpr const char* kEventBeforeHello = "인증 전 companion event";
inline constexpr const char* kNoActiveSession = "활성 Desktop 녹화가 없습니다.";
inline constexpr const char* kEventWithoutSession = "활성 세션 없는 companion event";
inline constexpr const char* kSessionToken = "session token이 일치하지 않습니다.";
inline constexpr const char* kSequence = "sequence가 연속적이지 않습니다.";
}  // namespace session_refusal

enum class Flow { Continue, End };

// The id the Origin check found, filled during the handshake and read once
// after it.
struct OriginSlot {
  std::mutex mutex;  // "origin extension lock"
  std::optional<std::string> extension_id;
};

class Connection {
 public:
  Connection(asio::io_context& io, tcp::socket socket, const ConnectionContext& context)
      : io_(io), ws_(std::move(socket)), context_(context), turn_timer_(io) {}

  void serve() {
    if (!handshake()) {
      close_socket();
      return;
    }
    {
      std::lock_guard lock(origin_.mutex);
      expected_extension_id_ = origin_.extension_id.value_or("");
    }
    handshake_done_at_ = Clock::now();
    loop();
    context_.manager.mark_disconnected();
    context_.manager.publish(context_.events);
    close_socket();
  }

 private:
  // ---- opening -------------------------------------------------------------

  bool handshake() {
    auto& stream = beast::get_lowest_layer(ws_);
    asio::steady_timer limit(io_);
    bool timed_out = false;
    limit.expires_after(context_.options.handshake_limit);
    limit.async_wait([&](beast::error_code ec) {
      if (ec) return;
      timed_out = true;
      beast::error_code ignored;
      stream.cancel(ignored);
    });
    auto refuse = [&](const std::string& description) {
      limit.cancel();
      drain_timer(limit);
      context_.manager.reject_event(context_.events, kHandshakeRefused + description);
      return false;
    };

    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    bool done = false;
    beast::error_code ec;
    http::async_read(stream, buffer, request, [&](beast::error_code e, std::size_t) {
      ec = e;
      done = true;
    });
    run_until(io_, done);
    if (timed_out) return refuse("the handshake took too long");
    if (ec) return refuse(ec.message());

    if (websocket::is_upgrade(request)) {
      std::optional<std::string_view> origin;
      if (auto it = request.find(http::field::origin); it != request.end()) {
        origin = std::string_view(it->value().data(), it->value().size());
      }
      auto id = companion_origin_extension_id(origin);
      if (!id) {
        http::response<http::string_body> response{http::status::forbidden, request.version()};
        response.set(http::field::content_type, "text/plain; charset=utf-8");
        response.keep_alive(false);
        response.body() = kOriginRefusedBody;
        response.prepare_payload();
        bool written = false;
        http::async_write(stream, response, [&](beast::error_code, std::size_t) { written = true; });
        run_until(io_, written);
        return refuse("the Origin is not a Chrome extension (HTTP 403)");
      }
      std::lock_guard lock(origin_.mutex);
      origin_.extension_id = std::move(*id);
    }

    // A request that is no WebSocket upgrade is answered and refused here.
    done = false;
    ws_.async_accept(request, [&](beast::error_code e) {
      ec = e;
      done = true;
    });
    run_until(io_, done);
    if (timed_out) return refuse("the handshake took too long");
    if (ec) return refuse(ec.message());
    limit.cancel();
    drain_timer(limit);
    return true;
  }

  void drain_timer(asio::steady_timer& timer) {
    // The cancelled wait still runs its handler; it must not outlive the timer.
    bool ran = false;
    timer.async_wait([&](beast::error_code) { ran = true; });
    timer.cancel();
    run_until(io_, ran);
  }

  // ---- the loop ------------------------------------------------------------

  void loop() {
    while (!context_.stopping.load()) {
      if (authenticated_) {
        if (context_.manager.pairing_generation() != hello_generation_) return;  // unpaired by a reset
        if (announce_session_change() == Flow::End) return;
      } else if (Clock::now() - handshake_done_at_ >= context_.options.hello_limit) {
        return;
      }
      if (!read_pending_) start_read();
      bool turn_over = false;
      turn_timer_.expires_after(context_.options.read_turn);
      turn_timer_.async_wait([&turn_over](beast::error_code) { turn_over = true; });
      while (!read_done_ && !turn_over) {
        if (io_.stopped()) io_.restart();
        io_.run_one();
      }
      if (!turn_over) {
        turn_timer_.cancel();
        run_until(io_, turn_over);
      }
      if (!read_done_) continue;
      read_pending_ = false;
      read_done_ = false;
      if (read_error_) return;  // a Close, or the connection is gone
      std::string text = beast::buffers_to_string(read_buffer_.data());
      read_buffer_.consume(read_buffer_.size());
      if (!ws_.got_text()) continue;  // binary; pings and pongs never reach here
      if (handle_text(text) == Flow::End) return;
    }
  }

  void start_read() {
    read_pending_ = true;
    read_done_ = false;
    ws_.async_read(read_buffer_, [this](beast::error_code ec, std::size_t) {
      read_error_ = ec;
      read_done_ = true;
    });
  }

  Flow announce_session_change() {
    auto session = context_.manager.current_session();
    std::optional<std::string> id = session ? std::optional<std::string>(session->session_id) : std::nullopt;
    if (id == announced_session_id_) return Flow::Continue;
    if (!send(companion_session_message("session", session))) return Flow::End;
    announced_session_id_ = std::move(id);
    last_accepted_sequence_ = 0;
    return Flow::Continue;
  }

  // ---- one text message ----------------------------------------------------

  Flow handle_text(const std::string& text) {
    auto envelope = parse_companion_envelope(text);
    if (!envelope) {
      (void)send(companion_error_message("invalid_payload", envelope.error()));
      context_.manager.reject_event(context_.events, session_refusal::kInvalidPayload);
      return Flow::Continue;
    }
    if (auto refusal = context_.manager.authenticate(*envelope, expected_extension_id_)) {
      std::string message(*refusal);
      (void)send(companion_error_message("authentication_failed", message));
      context_.manager.reject_event(context_.events, message);
      return Flow::End;
    }
    switch (envelope->message.kind) {
      case Kind::Hello: return hello(*envelope);
      case Kind::Ping:
        if (!authenticated_) (void)send(companion_error_message("not_authenticated", session_refusal::kHelloFirst));
        return Flow::Continue;
      case Kind::SemanticEvent: return semantic_event(*envelope);
    }
    return Flow::Continue;
  }

  Flow hello(const CompanionClientEnvelope& envelope) {
    if (envelope.sequence != 0 || envelope.session_token) {
      (void)send(companion_error_message("invalid_hello", session_refusal::kHelloSequence));
      context_.manager.reject_event(context_.events, session_refusal::kInvalidHello);
      return Flow::End;
    }
    std::uint64_t generation = context_.manager.pairing_generation();
    auto session = context_.manager.accept_hello(expected_extension_id_);
    if (!send(companion_session_message("paired", session))) return Flow::End;
    announced_session_id_ = session ? std::optional<std::string>(session->session_id) : std::nullopt;
    context_.manager.publish(context_.events);
    authenticated_ = true;
    hello_generation_ = generation;
    return Flow::Continue;
  }

  Flow refuse_event(std::string_view code, std::string_view message, std::string_view recorded) {
    (void)send(companion_error_message(code, message));
    context_.manager.reject_event(context_.events, std::string(recorded));
    return Flow::Continue;
  }

  Flow semantic_event(CompanionClientEnvelope& envelope) {
    if (!authenticated_) {
      (void)send(companion_error_message("not_authenticated", session_refusal::kHelloFirst));
      context_.manager.reject_event(context_.events, session_refusal::kEventBeforeHello);
      return Flow::End;
    }
    auto session = context_.manager.current_session();
    if (!session) {
      return refuse_event("no_active_session", session_refusal::kNoActiveSession,
                          session_refusal::kEventWithoutSession);
    }
    if (!envelope.session_token || !same_secret(*envelope.session_token, session->session_token)) {
      return refuse_event("invalid_session", session_refusal::kSessionToken, session_refusal::kSessionToken);
    }
    if (envelope.sequence != last_accepted_sequence_ + 1) {
      return refuse_event("invalid_sequence", session_refusal::kSequence, session_refusal::kSequence);
    }
    CompanionSemanticEvent& event = *envelope.message.event;
    if (auto failure = event_check_failure(event)) return refuse_event("invalid_event", *failure, *failure);
    if (auto forwarded = context_.forwarder.forward_companion_event(event); !forwarded) {
      return refuse_event(capture_records::word_of(forwarded.error().code), forwarded.error().message,
                          forwarded.error().message);
    }
    context_.manager.count_accepted_event();
    (void)send(companion_ack_message(envelope.sequence));
    context_.manager.publish(context_.events);
    last_accepted_sequence_ = envelope.sequence;
    return Flow::Continue;
  }

  // ---- sending -------------------------------------------------------------

  // One text message, written whole; false when the write failed.
  bool send(const std::string& text) {
    bool done = false;
    beast::error_code ec;
    ws_.text(true);
    ws_.async_write(asio::buffer(text), [&](beast::error_code e, std::size_t) {
      ec = e;
      done = true;
    });
    run_until(io_, done);
    return !ec;
  }

  void close_socket() {
    // No Close frame of our own: the last error, if any, is already sent.
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).close(ignored);
    if (read_pending_) run_until(io_, read_done_);
  }

  asio::io_context& io_;
  websocket::stream<tcp::socket> ws_;
  const ConnectionContext& context_;
  asio::steady_timer turn_timer_;
  OriginSlot origin_;
  std::string expected_extension_id_;
  Clock::time_point handshake_done_at_;
  bool authenticated_ = false;
  std::uint64_t hello_generation_ = 0;
  std::uint64_t last_accepted_sequence_ = 0;
  std::optional<std::string> announced_session_id_;
  beast::flat_buffer read_buffer_;
  bool read_pending_ = false;
  bool read_done_ = false;
  beast::error_code read_error_;
};

}  // namespace

void serve_companion_connection(asio::io_context& io, tcp::socket socket, const ConnectionContext& context) {
  Connection connection(io, std::move(socket), context);
  connection.serve();
}

}  // namespace larkpin::companion::internal
