// The session protocol of the connection that holds the session place.
// Everything runs on the listener thread; the companion state lock is taken
// only inside the manager's calls, never across a send, the forwarding or
// an event.

#include <utility>  // before Asio

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <optional>
#include <string>

#include "base/secret_compare.h"
#include "companion/event_checks.h"
#include "companion/internal/connection.h"
#include "companion/internal/io_turns.h"
#include "companion/internal/message_checks.h"
#include "companion/server_messages.h"

namespace larkpin::companion::internal {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using Kind = CompanionClientMessage::Kind;

// End makes serve() close the socket; Continue lets the loop wait for the next text.
enum class Flow { Continue, End };

// Serves one connection from its already received hello to its closed socket. serve() answers that
// hello, loop() then reads one message at a time, and every failure comes back as Flow::End so
// that cleanup stays in one place. Handlers capture this or locals by reference, so each
// asynchronous operation must finish before what it refers to goes away.
class Connection {
 public:
  Connection(asio::io_context& io, ReadyConnection ready, const ConnectionContext& context)
      : io_(io),
        ws_(std::move(ready.ws)),
        context_(context),
        turn_timer_(io),
        expected_extension_id_(std::move(ready.extension_id)),
        first_hello_(std::move(ready.hello)) {}

  // Runs once per connection. However the session ends, even when the answer to the hello could
  // not be sent, the connected flag that accept_hello() set is cleared and published before the
  // socket is closed.
  void serve() {
    // The waiting room vetted this hello, but a reset may have come since.
    if (handle_text(first_hello_) == Flow::Continue && authenticated_) loop();
    context_.manager.mark_disconnected();
    context_.manager.publish(context_.events);
    close_socket();
  }

 private:
  // ---- the loop ------------------------------------------------------------

  void loop() {
    // stopping is looked at once per turn, not inside the wait below, so with the default
    // read_turn an idle session may need up to 250 ms to notice a shutdown.
    while (!context_.stopping.load()) {
      if (context_.manager.pairing_generation() != hello_generation_) return;  // unpaired by a reset
      if (announce_session_change() == Flow::End) return;
      // A read outlives the turn that started it: when the timer wins, the same read stays pending
      // into the next turn, and a second one is not started over the same buffer.
      if (!read_pending_) start_read();
      bool turn_over = false;
      turn_timer_.expires_after(context_.options.read_turn);
      turn_timer_.async_wait([&turn_over](beast::error_code) { turn_over = true; });
      // run_one() also runs handlers of other connections on this io_context, so one returning
      // says nothing about this read; only the two flags end the wait.
      while (!read_done_ && !turn_over) {
        if (io_.stopped()) io_.restart();
        io_.run_one();
      }
      // The timer handler writes to turn_over, a local of this turn. After the cancel it still has
      // to run, or it would later write into a dead stack slot.
      if (!turn_over) {
        turn_timer_.cancel();
        run_until(io_, turn_over);
      }
      if (!read_done_) continue;
      read_pending_ = false;
      read_done_ = false;
      if (read_error_) return;  // a Close, or the connection is gone
      std::string text = beast::buffers_to_string(read_buffer_.data());
      // Emptied before the text is handled, because the next read appends to whatever the buffer
      // still holds.
      read_buffer_.consume(read_buffer_.size());
      if (!ws_->got_text()) continue;  // binary; pings and pongs never reach here
      if (handle_text(text) == Flow::End) return;
    }
  }

  void start_read() {
    read_pending_ = true;
    read_done_ = false;
    ws_->async_read(read_buffer_, [this](beast::error_code ec, std::size_t) {
      read_error_ = ec;
      read_done_ = true;
    });
  }

  // Compares the manager's session with the last one told to the extension, and sends only on a
  // difference, including the change to no session. A new session restarts the count: after event
  // 7 of one session, the first event of the next must carry 1. A read that completes during this
  // send is kept in read_done_ and picked up in the same turn.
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
    // Credentials are checked on every text, not just on the hello, before its kind is looked at.
    auto envelope = authenticated_envelope(context_.manager, text, expected_extension_id_);
    if (!envelope) return refuse(envelope.error());
    switch (envelope->message.kind) {
      case Kind::Hello: return hello(*envelope);
      case Kind::Ping: return Flow::Continue;  // after hello a ping needs no answer
      case Kind::SemanticEvent: return semantic_event(*envelope);
    }
    return Flow::Continue;
  }

  // The extension gets the error first, then the rejection is counted if the refusal carries a
  // text to record. A failed send is not acted on here; only refusal.ends decides whether the
  // connection goes on.
  Flow refuse(const TextRefusal& refusal) {
    (void)send(companion_error_message(refusal.code, refusal.message));
    if (refusal.recorded) context_.manager.reject_event(context_.events, *refusal.recorded);
    return refusal.ends ? Flow::End : Flow::Continue;
  }

  Flow hello(const CompanionClientEnvelope& envelope) {
    if (auto refusal = hello_refusal(envelope)) return refuse(*refusal);
    // Taken before accept_hello() on purpose. If a reset falls in between, say from 3 to 4, this
    // connection keeps 3 and the loop ends it; read afterwards, the number would hide the reset.
    std::uint64_t generation = context_.manager.pairing_generation();
    auto session = context_.manager.accept_hello(expected_extension_id_);
    if (!send(companion_session_message("paired", session))) return Flow::End;
    // Remembered so that the loop does not announce the same session again right after "paired".
    announced_session_id_ = session ? std::optional<std::string>(session->session_id) : std::nullopt;
    context_.manager.publish(context_.events);
    authenticated_ = true;
    hello_generation_ = generation;
    return Flow::Continue;
  }

  // Refuses a single event and keeps the connection: ends is false, and the recorded text becomes
  // the manager's last error.
  Flow refuse_event(std::string_view code, std::string_view message, std::string_view recorded) {
    return refuse(TextRefusal{std::string(code), std::string(message), std::string(recorded), false});
  }

  // Checks run from session to token to sequence to content, and the first failure answers.
  // Nothing reaches the forwarder until all have passed, and a refused event leaves
  // last_accepted_sequence_ alone.
  Flow semantic_event(CompanionClientEnvelope& envelope) {
    auto session = context_.manager.current_session();
    if (!session) {
      return refuse_event("no_active_session", session_refusal::kNoActiveSession,
                          session_refusal::kEventWithoutSession);
    }
    // A missing token is refused exactly like a wrong one.
    if (!envelope.session_token || !same_secret(*envelope.session_token, session->session_token)) {
      return refuse_event("invalid_session", session_refusal::kSessionToken, session_refusal::kSessionToken);
    }
    // Exactly the next number is accepted: after 4 only 5 passes, while a repeated 4 or a
    // skipped-to 6 is refused and 5 is still expected.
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
    // Moves on only once the forwarder has taken the event, so an event it refused can be sent
    // again under the same number.
    last_accepted_sequence_ = envelope.sequence;
    return Flow::Continue;
  }

  // ---- sending -------------------------------------------------------------

  // One text message, written whole; false when the write failed.
  bool send(const std::string& text) {
    bool done = false;
    beast::error_code ec;
    ws_->text(true);
    ws_->async_write(asio::buffer(text), [&](beast::error_code e, std::size_t) {
      ec = e;
      done = true;
    });
    // The write refers to text, ec and done, so this waits for its handler before returning. That
    // also keeps writes from overlapping, which a WebSocket stream does not allow.
    run_until(io_, done);
    return !ec;
  }

  void close_socket() {
    // No Close frame of our own: the last error, if any, is already sent.
    beast::error_code ignored;
    beast::get_lowest_layer(*ws_).shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(*ws_).close(ignored);
    // Closing makes a pending read complete with an error. Its handler still touches this object,
    // so it must run before the object is destroyed.
    if (read_pending_) run_until(io_, read_done_);
  }

  asio::io_context& io_;
  std::unique_ptr<WebSocket> ws_;
  // Held by reference, so the context must outlive the connection.
  const ConnectionContext& context_;
  asio::steady_timer turn_timer_;
  std::string expected_extension_id_;
  std::string first_hello_;
  bool authenticated_ = false;
  std::uint64_t hello_generation_ = 0;
  std::uint64_t last_accepted_sequence_ = 0;
  // Empty when the extension was last told that there is no session.
  std::optional<std::string> announced_session_id_;
  beast::flat_buffer read_buffer_;
  bool read_pending_ = false;
  bool read_done_ = false;
  beast::error_code read_error_;
};

}  // namespace

void serve_companion_session(asio::io_context& io, ReadyConnection connection, const ConnectionContext& context) {
  Connection session(io, std::move(connection), context);
  session.serve();
}

}  // namespace larkpin::companion::internal
