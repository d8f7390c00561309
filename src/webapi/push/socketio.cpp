/*
 * Turns messages of an engine connection into socket.io events and back, and groups the connected
 * sockets into rooms. Accept wraps a new connection in a socket, registers it and hooks up the
 * connection's callbacks; from then on OnMessage dispatches to the registered handlers, and
 * OnClosed takes the socket out of the server. Each socket's mutex guards its handlers and the
 * server's mutex guards the rooms; the two are never held together, and handlers run with neither
 * held.
 */
#include "webapi/push/socketio.h"

#include "webapi/push/packet.h"

namespace pelquin::webapi::push {

std::string EventArguments::Text(size_t i) const {
  return i < json_.size() ? ArgumentText(json_[i]) : std::string();
}

SocketIoSocket::SocketIoSocket(SocketIoServer* server,
                               std::shared_ptr<EngineConnection> connection)
    : server_(server), connection_(std::move(connection)) {}

void SocketIoSocket::On(const std::string& event, EventHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handlers_[event] = std::move(handler);
}

void SocketIoSocket::OnDisconnect(TextHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  on_disconnect_ = std::move(handler);
}

void SocketIoSocket::OnError(TextHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  on_error_ = std::move(handler);
}

void SocketIoSocket::Join(const std::string& room) { server_->Join(room, shared_from_this()); }

// Takes no lock and does not look at disconnected_; the packet goes straight to the connection.
void SocketIoSocket::Emit(const std::string& event, const std::vector<std::string>& json_arguments) {
  SocketPacket packet;
  packet.type = SocketType::kEvent;
  packet.data = EventArray(event, json_arguments);
  connection_->Send(EncodeSocketPacket(packet));
}

void SocketIoSocket::Disconnect() {
  SocketPacket packet;
  packet.type = SocketType::kDisconnect;
  // The packet has to be handed over before Close, or the client would not be told.
  connection_->Send(EncodeSocketPacket(packet));
  connection_->Close();
}

void SocketIoSocket::OnMessage(const std::string& data) {
  std::string error;
  std::optional<SocketPacket> packet = ParseSocketPacket(data, &error);
  if (!packet) {
    // A client that speaks no socket.io loses its connection.
    connection_->Close();
    return;
  }
  if (packet->nsp != "/") {
    // Only the default namespace exists.
    if (packet->type == SocketType::kConnect) {
      SocketPacket refusal;
      refusal.type = SocketType::kError;
      refusal.nsp = packet->nsp;
      refusal.data = JsonString("Invalid namespace");
      connection_->Send(EncodeSocketPacket(refusal));
    }
    return;
  }
  switch (packet->type) {
    case SocketType::kEvent: {
      std::optional<EventData> event = ParseEventData(packet->data);
      // Malformed event data is ignored and the connection stays, unlike a packet that cannot be
      // parsed at all.
      if (!event) return;
      EventHandler handler;
      {
        // The handler is copied out so that it runs unlocked: it may call On or OnError on this
        // same socket, which would deadlock on the mutex otherwise.
        std::lock_guard<std::mutex> lock(mutex_);
        if (disconnected_) return;
        auto it = handlers_.find(event->name);
        if (it != handlers_.end()) handler = it->second;
      }
      if (!handler) return;
      std::optional<std::string> ack = handler(EventArguments(std::move(event->arguments)));
      // Both sides must want the answer. For an event with id 7 whose handler returns "[true]", an
      // ack with id 7 and that data goes out; without an id the result is dropped.
      if (packet->id && ack) {
        SocketPacket answer;
        answer.type = SocketType::kAck;
        answer.id = packet->id;
        answer.data = *ack;
        connection_->Send(EncodeSocketPacket(answer));
      }
      return;
    }
    case SocketType::kError: {
      TextHandler handler;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (disconnected_) return;
        handler = on_error_;
      }
      if (handler) handler(packet->data.empty() ? std::string() : ArgumentText(packet->data));
      return;
    }
    case SocketType::kDisconnect:
      connection_->Close();
      return;
    default:
      return;  // connect to the namespace it is already in; acks of server events
  }
}

void SocketIoSocket::OnClosed(const std::string& reason) {
  TextHandler handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Makes a second close harmless: the disconnect handler runs at most once.
    if (disconnected_) return;
    disconnected_ = true;
    handler = std::move(on_disconnect_);
    // Handlers may have captured this socket, so dropping them also breaks such cycles.
    handlers_.clear();
    on_error_ = nullptr;
  }
  // Leaving comes before the handler, so a room size read there no longer counts this socket.
  server_->Leave(shared_from_this());
  if (handler) handler(reason);
}

SocketIoServer::SocketIoServer(EngineOptions options, ConnectionHandler on_connection)
    : on_connection_(std::move(on_connection)),
      engine_(std::move(options),
              [this](std::shared_ptr<EngineConnection> connection) { Accept(std::move(connection)); }) {}

// Closing sockets call Leave through a plain pointer to this server, so the sessions are ended
// while the rooms and their mutex still exist.
SocketIoServer::~SocketIoServer() { engine_.CloseAll(); }

void SocketIoServer::Accept(std::shared_ptr<EngineConnection> connection) {
  auto socket = std::make_shared<SocketIoSocket>(this, connection);
  {
    std::lock_guard<std::mutex> lock(rooms_mutex_);
    // Registered before on_connection_ runs, because Join ignores sockets that are not in this
    // set.
    sockets_.insert(socket);
  }
  // The engine drops these when the session ends, which ends the cycle
  // socket -> connection -> handlers -> socket.
  connection->on_message = [socket](const std::string& data) { socket->OnMessage(data); };
  connection->on_close = [socket](const std::string& reason) { socket->OnClosed(reason); };
  SocketPacket connect;
  connect.type = SocketType::kConnect;
  connection->Send(EncodeSocketPacket(connect));
  if (on_connection_) on_connection_(*socket);
}

void SocketIoServer::Join(const std::string& room, const std::shared_ptr<SocketIoSocket>& socket) {
  std::lock_guard<std::mutex> lock(rooms_mutex_);
  // A join that arrives after Leave is ignored; otherwise the room would hold a closed socket that
  // nothing removes.
  if (sockets_.count(socket) != 0) rooms_[room].insert(socket);
}

void SocketIoServer::Leave(const std::shared_ptr<SocketIoSocket>& socket) {
  std::lock_guard<std::mutex> lock(rooms_mutex_);
  sockets_.erase(socket);
  for (auto it = rooms_.begin(); it != rooms_.end();) {
    it->second.erase(socket);
    // Emptied rooms are erased, so rooms_ never keeps an empty set. If the socket was alone in "a"
    // and one of two in "b", "a" goes and "b" keeps one member.
    it = it->second.empty() ? rooms_.erase(it) : std::next(it);
  }
}

size_t SocketIoServer::RoomSize(const std::string& room) {
  std::lock_guard<std::mutex> lock(rooms_mutex_);
  auto it = rooms_.find(room);
  return it == rooms_.end() ? 0 : it->second.size();
}

void SocketIoServer::EmitToRoom(const std::string& room, const std::string& event,
                                const std::vector<std::string>& json_arguments) {
  SocketPacket packet;
  packet.type = SocketType::kEvent;
  packet.data = EventArray(event, json_arguments);
  auto encoded = std::make_shared<const std::string>(
      EncodeEnginePacket(EngineType::kMessage, EncodeSocketPacket(packet)));
  std::vector<std::shared_ptr<SocketIoSocket>> members;
  {
    std::lock_guard<std::mutex> lock(rooms_mutex_);
    auto it = rooms_.find(room);
    if (it == rooms_.end()) return;
    // Copied so that sending happens without the lock. A socket that leaves meanwhile may still be
    // sent to, and the copy keeps it alive until then.
    members.assign(it->second.begin(), it->second.end());
  }
  for (auto& member : members) member->connection_->SendEncoded(encoded);
}

}  // namespace pelquin::webapi::push
