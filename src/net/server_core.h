// What a server's listener, its sessions and the answers of running
// handlers share. Inside the net module only.
#pragma once

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "net/connection_census.h"
#include "net/server.h"

namespace pelquin::net {

struct ServerCore {
  ServerHooks hooks;
  WebSocketLimits websocket_limits;
  // Told how many threads run it: with one, its own posts skip the lock.
  boost::asio::io_context ioc;
  std::optional<boost::asio::ssl::context> tls;
  // Answers owed and frames queued: what a stop's grace waits for.
  std::atomic<int> outstanding{0};
  // Keeps the I/O threads running while handlers work and nothing else is
  // pending (after the acceptor has closed at stop, for one).
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work;

  // Closed at stop: answers of handlers still running then are dropped.
  std::mutex gate_mutex;
  bool open = true;

  ServerCore(ServerHooks h, WebSocketLimits limits, int io_threads)
      : hooks(std::move(h)), websocket_limits(limits), ioc(io_threads) {}

  uint64_t BodyLimit(const std::string& method, std::string_view target) const {
    return hooks.body_limit ? hooks.body_limit(method, target) : kDefaultBodyLimit;
  }

  // Every connection and how to close it at a stop; ended ones are
  // forgotten as new ones come, so that a long run does not grow the list.
  // Each is counted for its client's address while it lives.
  void Track(std::shared_ptr<void> owner, std::function<void()> force_close,
             const boost::asio::ip::tcp::socket& socket) {
    boost::system::error_code ec;
    const boost::asio::ip::tcp::endpoint peer = socket.remote_endpoint(ec);
    if (!ec) CountConnection(owner, peer.address());
    std::lock_guard<std::mutex> lock(connections_mutex_);
    std::erase_if(connections_, [](const auto& entry) { return entry.first.expired(); });
    connections_.emplace_back(std::move(owner), std::move(force_close));
  }
  std::vector<std::function<void()>> TakeClosers() {
    std::lock_guard<std::mutex> lock(connections_mutex_);
    std::vector<std::function<void()>> closers;
    for (auto& entry : connections_) closers.push_back(std::move(entry.second));
    connections_.clear();
    return closers;
  }

 private:
  std::mutex connections_mutex_;
  std::vector<std::pair<std::weak_ptr<void>, std::function<void()>>> connections_;
};

// Starts a session (HTTP, or TLS when the core has a context) on an
// accepted connection and tracks it for the stop.
void StartSession(const std::shared_ptr<ServerCore>& core, boost::asio::ip::tcp::socket socket);

}  // namespace pelquin::net
