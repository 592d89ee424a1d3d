#pragma once
// Connections that have not yet earned the session place: their upgrade
// requests and first messages are read side by side, each against its own
// deadline, so no connection that stays silent, or never says a hello with
// this desktop's credentials, holds the extension out. Their number is
// bounded; a full room lets its oldest connection that has not yet proved
// itself go for a newcomer. Everything runs on the listener thread.

#include <utility>  // before Asio

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <deque>
#include <list>
#include <memory>
#include <optional>

#include "companion/internal/connection.h"

namespace larkpin::companion::internal {

class WaitingRoom {
 public:
  WaitingRoom(boost::asio::io_context& io, const ConnectionContext& context);
  ~WaitingRoom();
  WaitingRoom(const WaitingRoom&) = delete;
  WaitingRoom& operator=(const WaitingRoom&) = delete;

  // A connection just accepted.
  void admit(boost::asio::ip::tcp::socket socket);
  // The connection whose hello proved itself first, to take the session
  // place; it leaves the room.
  std::optional<ReadyConnection> take_ready();
  // Ends every connection in the room (the listener stops).
  void close_all();

  class Guest;

 private:
  friend class Guest;
  void leave(const Guest& guest);
  void ready(const std::shared_ptr<Guest>& guest);

  boost::asio::io_context& io_;
  const ConnectionContext& context_;
  std::list<std::shared_ptr<Guest>> guests_;   // in order of arrival
  std::deque<std::shared_ptr<Guest>> ready_;   // in order of their hellos
};

}  // namespace larkpin::companion::internal
