// A plain HTTP/1.1 server that also accepts WebSocket upgrades, for the push
// channel. Every request goes to `http`; an upgrade request is first shown to
// `check_upgrade` and, once accepted, handed over as a WebSocketLink.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/env.h"
#include "webapi/http_types.h"
#include "webapi/push/websocket_link.h"

namespace pelquin::webapi::push {

struct WebServerHandlers {
  std::function<void(std::shared_ptr<const HttpRequest>, Responder)> http;
  // An answer with status 101 accepts the upgrade, and its headers join the
  // handshake's answer; any other status refuses it as a plain HTTP answer.
  std::function<HttpAnswer(const HttpRequest&)> check_upgrade;
  // Called after the WebSocket handshake with the accepting answer; must set
  // the link's receiver.
  std::function<void(const HttpRequest&, const HttpAnswer&, std::shared_ptr<WebSocketLink>)>
      upgraded;
};

struct WebServerLimits {
  size_t body_limit = 1024 * 1024;       // a longer request body is answered 413
  size_t frame_limit = 1024 * 1024;      // a longer WebSocket message ends the link
  // Frames waiting for a slow peer: at a quarter of this, the link stops
  // reading the peer's frames until they have gone out; beyond it, the
  // peer (which then does not read at all) is disconnected.
  size_t queued_frames_limit = 4096;
};

class WebServer {
 public:
  WebServer(WebServerHandlers handlers, WebServerLimits limits = {}, int io_threads = 2);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Listens on `address` ("localhost:5000", ":5000", "127.0.0.1:0") and
  // serves on threads of its own.
  platform::Status Start(const std::string& address);
  // Stops accepting at once (the port is free when this returns), gives
  // answers and frames already queued up to `grace` to go out, then closes
  // every connection.
  void Stop(std::chrono::milliseconds grace = std::chrono::milliseconds(1000));

  bool running() const;
  uint16_t port() const;

 private:
  struct Instance;
  WebServerHandlers handlers_;
  WebServerLimits limits_;
  int io_threads_;
  std::unique_ptr<Instance> instance_;
};

}  // namespace pelquin::webapi::push
