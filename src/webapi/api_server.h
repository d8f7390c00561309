// The web API's HTTP and HTTPS servers: the server core serving a Router,
// with the route's body limit and a log line once listening.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "net/server.h"
#include "webapi/router.h"

namespace pelquin::webapi {

class ApiServer {
 public:
  explicit ApiServer(std::shared_ptr<const Router> router, int io_threads = 1);

  // As net::Server::Start; logs " ⇛ http server started on ADDRESS" (https
  // with `tls`) through the router's log once listening.
  platform::Status Start(const std::string& address, const net::TlsFiles* tls = nullptr);
  void Stop(std::chrono::milliseconds grace = std::chrono::milliseconds(1000)) { server_.Stop(grace); }
  bool running() const { return server_.running(); }
  uint16_t port() const { return server_.port(); }

 private:
  std::shared_ptr<const Router> router_;
  net::Server server_;
};

}  // namespace pelquin::webapi
