// The one HTTP/1.1 server core of the service, plain or TLS: listening,
// a session per connection, the request limits, the fixed headers and the
// HEAD rule, error answers for what cannot be parsed, and a stop with
// grace. What a server does with a request comes in as hooks; a server
// that speaks WebSocket adds the upgrade hooks. Start and Stop can be
// repeated on one object while the process runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "net/http_types.h"
#include "net/websocket_link.h"
#include "platform/env.h"

namespace pelquin::net {

struct TlsFiles {
  std::string certificate_chain;  // PEM file
  std::string private_key;        // PEM file
};

// A body longer than this is answered 413 unless `body_limit` says otherwise.
inline constexpr uint64_t kDefaultBodyLimit = 1024 * 1024;

struct ServerHooks {
  // Every request that is not an accepted WebSocket upgrade. The handler
  // answers once through the Responder, from any thread; an answer given
  // before `handle` returns goes out without a hop between threads.
  std::function<void(std::shared_ptr<HttpRequest> request, Responder respond)> handle;
  // The longest body a request to this method and target may carry.
  std::function<uint64_t(const std::string& method, std::string_view target)> body_limit;

  // Runs work that may wait (reading the next piece of a file body) on a
  // thread that is not an I/O thread; the work posts its outcome back. When
  // unset, that work runs on the I/O thread.
  std::function<void(std::function<void()> work)> run_blocking;

  // When set, a WebSocket upgrade request is shown here first: an answer
  // with status 101 accepts it (its headers join the handshake's answer),
  // status 0 hands it to `handle` as a plain request, any other status
  // refuses it as a plain HTTP answer.
  std::function<HttpAnswer(const HttpRequest&)> check_upgrade;
  // After the handshake, with the accepting answer; must set the link's receiver.
  std::function<void(const HttpRequest&, const HttpAnswer&, std::shared_ptr<WebSocketLink>)>
      upgraded;
};

struct WebSocketLimits {
  size_t frame_limit = 1024 * 1024;  // a longer message ends the link
  // Frames waiting for a slow peer: at a quarter of this, the link stops
  // reading the peer's frames until they have gone out; beyond it, the
  // peer (which then does not read at all) is disconnected.
  size_t queued_frames_limit = 4096;
  // The same in bytes: a peer that sends megabyte pings and reads none of
  // the pongs holds a quarter of this at most before its link stops
  // reading; one that reads nothing at all is disconnected beyond it.
  size_t queued_bytes_limit = 16 * 1024 * 1024;
};

// How many connections the servers of this process hold at most, from all
// clients together and from one client address (half of that, so that one
// client cannot shut out the others). A connection beyond is closed as it
// is accepted. Until sized, the limits suit a process that may hold 1024
// descriptors (640 and 320).
struct ConnectionLimits {
  size_t total;
  size_t per_address;
};
// The most connections the servers hold whatever the descriptors allow:
// every connection holds buffers, and a push link up to a few megabytes.
inline constexpr size_t kMostConnections = 2048;
// Descriptors kept from connections: log files, libraries, the listeners,
// the I/O threads' own, the USB watch, a child program's pipes, and files
// sent as bodies (on top of their connection's).
inline constexpr size_t kDescriptorsBesideConnections = 384;
// What to ask of platform::RaiseOpenDescriptorLimit for kMostConnections.
inline constexpr size_t kDescriptorsForMostConnections =
    kMostConnections + kDescriptorsBesideConnections;
// Sizes the limits for a process that may hold `descriptors` open at once
// (what platform::RaiseOpenDescriptorLimit granted) and returns them.
ConnectionLimits SizeConnectionLimits(size_t descriptors);
ConnectionLimits CurrentConnectionLimits();

class Server {
 public:
  explicit Server(ServerHooks hooks, int io_threads = 1, WebSocketLimits limits = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens on `address` ("localhost:8989", ":8989", "127.0.0.1:0") and
  // serves on threads of its own. With `tls`, serves HTTPS with those files.
  // Returns what kept it from listening (bad address, port taken, files).
  platform::Status Start(const std::string& address, const TlsFiles* tls = nullptr);

  // Stops accepting at once (the port is free when this returns), lets
  // answers owed and frames queued go out within `grace`, then closes
  // every connection.
  void Stop(std::chrono::milliseconds grace = std::chrono::milliseconds(1000));

  bool running() const;
  // The port actually listened on (useful with port 0).
  uint16_t port() const;

 private:
  struct Instance;
  ServerHooks hooks_;
  int io_threads_;
  WebSocketLimits limits_;
  std::unique_ptr<Instance> instance_;
};

}  // namespace pelquin::net
