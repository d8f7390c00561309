// engine.io revision 3 sessions over long polling and WebSocket, with the
// probe-and-upgrade from polling to WebSocket, the handshake, heartbeats
// and the connection limit. Knows nothing of what the messages mean.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "net/http_types.h"
#include "net/websocket_link.h"
#include "webapi/push/send_budget.h"

namespace pelquin::webapi::push {

struct EngineOptions {
  std::chrono::milliseconds ping_interval{25000};
  std::chrono::milliseconds ping_timeout{60000};
  size_t max_connections = 1000;
  // Sessions of one page origin: no page may take every slot. Requests
  // of no page (local programs) count against max_connections only.
  size_t max_connections_per_origin = 250;
  // The page origin a request comes from, empty for none; unset: its
  // Origin header.
  std::function<std::string(const net::HttpRequest&)> page_origin;
  // A session whose client neither polls nor upgrades this long after its
  // handshake is ended, so that handshakes alone cannot hold the slots.
  std::chrono::milliseconds handshake_timeout{10000};
  // Bytes a polling session may hold for its client's next GET, each packet
  // counted with what it holds besides its text (HeldBytes). A client that
  // sends (pings, say) but never polls would otherwise grow it without end;
  // the session that reaches this is ended.
  size_t max_outbox_bytes = 4 * 1024 * 1024;
  // What all sessions together, and those of one page origin, may hold for
  // their clients on either transport; a session whose next packet finds no
  // room is ended, its WebSocket dropped with whatever it still queues.
  SendBudgetLimits send_budget;
  std::string cookie = "io";
};

// One client's session, whatever its transport. Thread-safe.
class EngineConnection {
 public:
  virtual ~EngineConnection() = default;
  virtual const std::string& id() const = 0;
  // Sends an engine message packet with `data`.
  virtual void Send(std::string_view data) = 0;
  // Sends an already encoded engine packet (one encoding for many clients).
  virtual void SendEncoded(std::shared_ptr<const std::string> packet) = 0;
  // Sends the close packet and ends the session.
  virtual void Close() = 0;

  // Set by the connection handler before any message can arrive; called
  // without engine locks held.
  std::function<void(const std::string& data)> on_message;
  std::function<void(const std::string& reason)> on_close;
};

class EngineServer {
 public:
  using ConnectionHandler = std::function<void(std::shared_ptr<EngineConnection>)>;

  EngineServer(EngineOptions options, ConnectionHandler on_connection);
  ~EngineServer();  // closes every session
  EngineServer(const EngineServer&) = delete;
  EngineServer& operator=(const EngineServer&) = delete;

  // A polling request (GET or POST) of the engine's path; also answers
  // handshakes and requests that name no transport or an unknown one.
  void HandleRequest(std::shared_ptr<const net::HttpRequest> request, net::Responder respond);
  // Whether a WebSocket upgrade of this request may go ahead: status 101
  // with the "io" cookie of the connection id it will have, or a refusal.
  net::HttpAnswer CheckUpgrade(const net::HttpRequest& request);
  // A WebSocket accepted by `accepted` (CheckUpgrade's answer): a new
  // session, or the probe of an existing polling session.
  void AttachWebSocket(const net::HttpRequest& request, const net::HttpAnswer& accepted,
                       std::shared_ptr<net::WebSocketLink> link);

  // Ends every session with a close packet.
  void CloseAll();
  size_t ConnectionCount();
  // The bytes the sessions hold for their clients now (see send_budget).
  size_t HeldForClients() const { return budget_.held(); }

  class Session;

 private:
  std::shared_ptr<Session> Find(const std::string& id);
  // A new session of a client from `origin` (empty: no page), with
  // `wanted_id` when it is free (else a fresh id).
  std::shared_ptr<Session> Create(std::string* refusal, const std::string& origin,
                                  const std::string& wanted_id = "");
  // Why a new session from `origin` would be refused; empty when it may
  // start. Called with mutex_ held.
  const char* RefusalFor(const std::string& origin) const;
  void Remove(const std::string& id, const std::string& origin);
  std::string PageOriginOf(const net::HttpRequest& request) const;
  void Housekeeping();

  EngineOptions options_;
  ConnectionHandler on_connection_;
  SendBudget budget_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Session>> sessions_;
  std::map<std::string, size_t> sessions_per_origin_;  // page origins only
  bool stopping_ = false;
  std::condition_variable wake_;
  std::thread housekeeper_;
};

// A new connection id: 20 characters of the URL-safe base64 alphabet.
std::string NewConnectionId();

}  // namespace pelquin::webapi::push
