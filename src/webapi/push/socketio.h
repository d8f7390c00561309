// The socket.io 2 packet layer on top of the engine: the default namespace,
// events with acknowledgements, rooms, connection errors and disconnects.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "webapi/push/engineio_server.h"

namespace pelquin::webapi::push {

// The arguments of an event as the client sent them.
class EventArguments {
 public:
  explicit EventArguments(std::vector<std::string> json) : json_(std::move(json)) {}
  size_t size() const { return json_.size(); }
  // Argument `i` as text: a string's content, other values as JSON text,
  // empty text when the client sent fewer arguments.
  std::string Text(size_t i) const;

 private:
  std::vector<std::string> json_;
};

class SocketIoServer;

// A client connected to the default namespace. Thread-safe.
class SocketIoSocket : public std::enable_shared_from_this<SocketIoSocket> {
 public:
  // The result, when there is one, is the JSON array of the acknowledgement's
  // arguments (e.g. "[true]"); it is sent when the client asked for an ack.
  using EventHandler = std::function<std::optional<std::string>(const EventArguments&)>;
  using TextHandler = std::function<void(const std::string&)>;

  SocketIoSocket(SocketIoServer* server, std::shared_ptr<EngineConnection> connection);

  const std::string& id() const { return connection_->id(); }
  void On(const std::string& event, EventHandler handler);
  void OnDisconnect(TextHandler handler);  // with the reason
  void OnError(TextHandler handler);       // an error packet from the client, with its text
  void Join(const std::string& room);
  void Emit(const std::string& event, const std::vector<std::string>& json_arguments);
  // Tells the client and ends its connection.
  void Disconnect();

 private:
  friend class SocketIoServer;
  void OnMessage(const std::string& data);
  void OnClosed(const std::string& reason);

  SocketIoServer* server_;
  std::shared_ptr<EngineConnection> connection_;
  std::mutex mutex_;
  std::map<std::string, EventHandler> handlers_;
  TextHandler on_disconnect_;
  TextHandler on_error_;
  bool disconnected_ = false;
};

class SocketIoServer {
 public:
  using ConnectionHandler = std::function<void(SocketIoSocket&)>;

  SocketIoServer(EngineOptions options, ConnectionHandler on_connection);
  ~SocketIoServer();

  EngineServer& engine() { return engine_; }

  // Sends the event to every member of `room`; the packet is encoded once.
  void EmitToRoom(const std::string& room, const std::string& event,
                  const std::vector<std::string>& json_arguments);
  size_t RoomSize(const std::string& room);
  // Ends every connection with a close packet.
  void CloseAll() { engine_.CloseAll(); }

 private:
  friend class SocketIoSocket;
  void Accept(std::shared_ptr<EngineConnection> connection);
  void Join(const std::string& room, const std::shared_ptr<SocketIoSocket>& socket);
  void Leave(const std::shared_ptr<SocketIoSocket>& socket);

  ConnectionHandler on_connection_;
  std::mutex rooms_mutex_;
  std::map<std::string, std::set<std::shared_ptr<SocketIoSocket>>> rooms_;
  std::set<std::shared_ptr<SocketIoSocket>> sockets_;  // every connected socket
  EngineServer engine_;  // last: its sessions end before the rooms go
};

}  // namespace pelquin::webapi::push
