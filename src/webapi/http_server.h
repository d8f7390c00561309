// An HTTP/1.1 server (plain or TLS) that hands every request to a Router.
// Start and Stop can be repeated on one object while the process runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/env.h"
#include "webapi/router.h"

namespace pelquin::webapi {

struct TlsFiles {
  std::string certificate_chain;  // PEM file
  std::string private_key;        // PEM file
};

class HttpServer {
 public:
  explicit HttpServer(std::shared_ptr<const Router> router, int io_threads = 1);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens on `address` ("localhost:8989", ":8989", "127.0.0.1:0") and
  // serves on threads of its own. With `tls`, serves HTTPS with those files.
  // Returns what kept it from listening (bad address, port taken, files).
  platform::Status Start(const std::string& address, const TlsFiles* tls = nullptr);

  // Stops accepting at once (the port is free when this returns), lets
  // running requests finish within `grace`, then closes every connection.
  void Stop(std::chrono::milliseconds grace = std::chrono::milliseconds(1000));

  bool running() const;
  // The port actually listened on (useful with port 0).
  uint16_t port() const;

 private:
  struct Instance;
  std::shared_ptr<const Router> router_;
  int io_threads_;
  std::unique_ptr<Instance> instance_;
};

}  // namespace pelquin::webapi
