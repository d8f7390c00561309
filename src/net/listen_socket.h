// Opening the listening socket of a server from a listen address
// ("localhost:8989", ":8989"), shared by the web API and push servers.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/env.h"

namespace pelquin::net {

// An empty host listens on every interface (one dual-stack socket where the
// system has IPv6, else IPv4); a named host on its IPv4 addresses first,
// its others only where the system lacks IPv4. A port that is taken is a
// failure, never a reason to listen on another address. The port must be a
// number up to 65535 (0: any free port). The error names the address
// ("listen tcp ADDRESS: reason").
platform::Status OpenAcceptor(boost::asio::io_context& ioc, const std::string& address,
                              std::optional<boost::asio::ip::tcp::acceptor>* out);

// Accepts connections for as long as the acceptor is open and hands them to
// `on_socket`: each on a strand of its own where several threads run the
// io_context, on its executor alone where one thread does (nothing to
// order then, and no strand to pass through at every completion). When accepting fails (out of
// file descriptors) it waits before the next try, longer each time up to a
// second, instead of spinning.
class AcceptLoop : public std::enable_shared_from_this<AcceptLoop> {
 public:
  using OnSocket = std::function<void(boost::asio::ip::tcp::socket socket)>;
  AcceptLoop(boost::asio::io_context& ioc, boost::asio::ip::tcp::acceptor&& acceptor,
             bool strand_per_connection, OnSocket on_socket);

  void Run();
  // On the loop's executor.
  void Close();
  boost::asio::any_io_executor executor() { return acceptor_.get_executor(); }

 private:
  void DoAccept();
  void OnAccept(const boost::system::error_code& ec, boost::asio::ip::tcp::socket socket);

  boost::asio::io_context& ioc_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer backoff_;
  bool strand_per_connection_;
  std::chrono::milliseconds delay_{0};
  OnSocket on_socket_;
};

}  // namespace pelquin::net
