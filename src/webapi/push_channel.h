// The push channel: a socket.io server on its own port through which a page
// starts a continuous card read and receives every card as an event, and
// the folder "./asset" served beside it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "net/http_types.h"
#include "platform/env.h"
#include "webapi/origin_policy.h"

namespace pelquin::device {
class Devices;
}  // namespace pelquin::device
namespace pelquin::net {
class Server;
}  // namespace pelquin::net
namespace pelquin::webapi::push {
class ClientLogLines;
class SocketIoServer;
class SocketIoSocket;
}  // namespace pelquin::webapi::push

namespace pelquin::webapi {

class WorkerPool;

class PushChannel {
 public:
  // Builds the server and its handlers and logs "Socket IO Serving at
  // localhost:" with the port of socketioPort; nothing listens yet. The
  // read loop reads through `devices`, which must outlive the channel.
  explicit PushChannel(device::Devices* devices);
  // Stops serving and ends the read loop, waiting for it.
  ~PushChannel();
  PushChannel(const PushChannel&) = delete;
  PushChannel& operator=(const PushChannel&) = delete;

  // Serves on settings().socketioPort on threads of its own and returns at
  // once. The result says why it could not listen; callers may ignore it.
  platform::Status Start();
  // Serves on `address` instead ("127.0.0.1:0" picks a free port).
  platform::Status Start(const std::string& address);

  // Ends every connection with a close packet, stops accepting and frees the
  // port; running requests get up to a second. Start serves again.
  void Stop();

  // The port being served, 0 when stopped.
  uint16_t ListeningPort();

  // Asks the read loop to end at its next pause, without waiting for it.
  void StopReading() { reading_ = false; }
  // Asks the read loop to end and waits up to `timeout_ms` for it; true when
  // no loop runs any more. For shutdown, before the reader libraries go.
  bool EndReadLoop(int timeout_ms = 3000);

  // The read loop is (to be) running: the loop ends when it finds it false.
  bool reading() const { return reading_.load(); }
  // The loop reads the card's fingerprint data too (a page's readFp event).
  bool readFp() const { return readFp_.load(); }

 private:
  void OnConnection(push::SocketIoSocket& socket);
  // From the client `source`.
  void StartRead(const std::string& source);
  void ReadLoop();
  void HandleHttp(std::shared_ptr<const net::HttpRequest> request, net::Responder respond);
  net::HttpAnswer CheckUpgrade(const net::HttpRequest& request);
  void AddCrossOrigin(const net::HttpRequest& request, net::HttpAnswer* answer) const;
  // Work that reads files; only called while the server runs.
  void RunFileWork(std::function<void()> work);

  device::Devices* const devices_;
  std::atomic<bool> reading_{false};
  std::atomic<bool> readFp_{false};

  const OriginPolicy origins_;  // read from the settings once, before the server starts
  // The lines clients bring about, each client's repeats told once.
  std::unique_ptr<push::ClientLogLines> client_lines_;
  std::unique_ptr<push::SocketIoServer> socketio_;
  std::unique_ptr<net::Server> web_;

  std::mutex server_mutex_;  // start and stop
  // Reads the asset folder's files off the I/O threads; made anew for each
  // start of the server and stopped with it (a stopped pool takes no work).
  std::unique_ptr<WorkerPool> files_;  // guarded by server_mutex_ (I/O threads use it only while running)

  // There is never more than one read loop: a start while one runs (also
  // during its pause after a stop) keeps that loop going.
  std::mutex loop_mutex_;
  std::condition_variable loop_ended_;
  bool loop_alive_ = false;  // guarded by loop_mutex_
  std::thread loop_thread_;  // the loop, or the last one, joined before the next starts; guarded by loop_mutex_
};

}  // namespace pelquin::webapi
