#include "webapi/push_channel.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "codec/base64.h"
#include "device/reader_lock.h"
#include "net/listen_address.h"
#include "net/server.h"
#include "service/logger.h"
#include "service/settings.h"
#include "service/stop_signal.h"
#include "webapi/asset_files.h"
#include "webapi/card_reading.h"
#include "webapi/origin_policy.h"
#include "webapi/push/packet.h"
#include "webapi/push/socketio.h"
#include "webapi/worker_pool.h"

namespace pelquin::webapi {

std::atomic<bool> reading{false};
std::atomic<bool> readFp{false};

namespace {

using service::Log;

constexpr const char* kRoom = "readCard";
constexpr const char* kAssetFolder = "./asset";
constexpr auto kPause = std::chrono::milliseconds(500);
// Long polls and WebSocket frames of many pages at once.
constexpr int kIoThreads = 2;
// Asset files are small and few: a couple of readers suffice.
constexpr size_t kFileWorkers = 2;

struct PushChannel {
  std::unique_ptr<push::SocketIoServer> socketio;
  std::unique_ptr<net::Server> web;
  // Reads the asset folder's files off the I/O threads; made anew for each
  // start of the server and stopped with it (a stopped pool takes no work).
  std::unique_ptr<WorkerPool> files;
  OriginPolicy origins;     // set up once, before the server starts
  std::mutex server_mutex;  // start and stop

  // There is never more than one read loop: a start while one runs (also
  // during its pause after a stop) keeps that loop going.
  std::mutex loop_mutex;
  std::condition_variable loop_ended;
  bool loop_alive = false;
  std::thread loop_thread;  // the loop, or the last one, joined before the next starts
};

PushChannel& channel() {
  static PushChannel* instance = new PushChannel();  // lives as long as the process
  return *instance;
}

bool ContainsTrue(const std::string& text) { return text.find("true") != std::string::npos; }

void ReadLoop() {
  PushChannel& c = channel();
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(c.loop_mutex);
      if (!reading.load()) {
        c.loop_alive = false;
        c.loop_ended.notify_all();
        return;
      }
    }
    ReadcardResult result;
    {
      std::lock_guard<device::ReaderLock> lock(device::readerMutex());
      result = readcard(readFp.load());
    }
    // Events go out only once the reader lock is free again.
    if (result.error) {
      c.socketio->EmitToRoom(kRoom, "error message", {push::JsonString(*result.error)});
      service::Pause(kPause);
    }
    if (result.json) {
      c.socketio->EmitToRoom(kRoom, "card message",
                             {push::JsonString(codec::Base64Encode(*result.json))});
    }
    // At a stop of the service the loop ends here, not after another read.
    if (!service::Pause(kPause)) reading = false;
  }
}

void StartRead() {
  PushChannel& c = channel();
  std::lock_guard<std::mutex> lock(c.loop_mutex);
  if (reading.load()) return;
  Log("开始读卡");
  reading = true;
  if (c.loop_alive) return;  // the loop in its pause goes on
  c.loop_alive = true;
  // The last loop has ended (loop_alive is false) but its thread may still
  // be on its way out: the new loop joins it, since this runs on an I/O
  // thread, which never waits.
  c.loop_thread = std::thread([previous = std::move(c.loop_thread)]() mutable {
    if (previous.joinable()) previous.join();
    ReadLoop();
  });
}

void OnConnection(push::SocketIoSocket& socket) {
  Log("on connection");
  socket.Join(kRoom);
  socket.On("startRead", [](const push::EventArguments&) -> std::optional<std::string> {
    StartRead();
    return std::nullopt;
  });
  socket.On("stopRead", [](const push::EventArguments&) -> std::optional<std::string> {
    Log("停止读卡");
    reading = false;
    return std::nullopt;
  });
  socket.On("readFp", [](const push::EventArguments& args) -> std::optional<std::string> {
    readFp = ContainsTrue(args.Text(0));
    return std::nullopt;
  });
  socket.On("readOnce", [](const push::EventArguments& args) -> std::optional<std::string> {
    readOnce = ContainsTrue(args.Text(0));
    return std::nullopt;
  });
  socket.On("isReading", [](const push::EventArguments&) -> std::optional<std::string> {
    return reading.load() ? "[true]" : "[false]";
  });
  socket.OnDisconnect([](const std::string&) {
    reading = false;
    Log("on disconnect");
  });
  socket.OnError([](const std::string& text) {
    Log("error: " + text);
    reading = false;
  });
}

bool UnderEnginePath(const net::HttpRequest& request) {
  return request.Path().substr(0, 11) == "/socket.io/";
}

void AddCrossOrigin(const net::HttpRequest& request, net::HttpAnswer* answer) {
  answer->SetHeader("Access-Control-Allow-Origin", request.Header("Origin"));
  answer->SetHeader("Access-Control-Allow-Credentials", "true");
  if (channel().origins.enabled()) answer->SetHeader("Vary", "Origin");
}

net::HttpAnswer OriginRefused() {
  net::HttpAnswer answer;
  answer.status = 403;
  answer.SetHeader("Content-Type", "text/plain; charset=utf-8");
  answer.body = "origin not allowed";
  return answer;
}

// Work that reads files; only called while the server runs.
void RunFileWork(std::function<void()> work) { channel().files->Submit(std::move(work)); }

void HandleHttp(std::shared_ptr<const net::HttpRequest> request, net::Responder respond) {
  if (!UnderEnginePath(*request)) {
    RunFileWork([request, respond = std::move(respond)]() {
      respond(ServeAssetFolder(kAssetFolder, *request), nullptr);
    });
    return;
  }
  if (!channel().origins.Admits(*request)) {
    respond(OriginRefused(), nullptr);
    return;
  }
  net::Responder with_headers = [request, respond](net::HttpAnswer answer, net::WrittenCallback written) {
    AddCrossOrigin(*request, &answer);
    respond(std::move(answer), std::move(written));
  };
  channel().socketio->engine().HandleRequest(request, std::move(with_headers));
}

net::HttpAnswer CheckUpgrade(const net::HttpRequest& request) {
  // Elsewhere an upgrade request is only a request for a file: a plain
  // request for the handler (status 0).
  if (!UnderEnginePath(request)) {
    net::HttpAnswer plain;
    plain.status = 0;
    return plain;
  }
  if (!channel().origins.Admits(request)) return OriginRefused();
  net::HttpAnswer answer = channel().socketio->engine().CheckUpgrade(request);
  AddCrossOrigin(request, &answer);
  return answer;
}

}  // namespace

void setupSocketIo() {
  PushChannel& c = channel();
  std::lock_guard<std::mutex> lock(c.server_mutex);
  if (!c.socketio) {
    c.origins = OriginPolicy::FromSettings();
    push::EngineOptions options;
    // Sessions are counted per page as the policy tells pages apart, so
    // that a page's plain loads (no Origin) take no more than its share.
    options.page_origin = [](const net::HttpRequest& request) {
      return PageOrigin(request).value_or("");
    };
    c.socketio = std::make_unique<push::SocketIoServer>(options, OnConnection);
    net::ServerHooks hooks;
    hooks.handle = HandleHttp;
    hooks.check_upgrade = CheckUpgrade;
    hooks.run_blocking = RunFileWork;
    hooks.upgraded = [](const net::HttpRequest& request, const net::HttpAnswer& accepted,
                        std::shared_ptr<net::WebSocketLink> link) {
      channel().socketio->engine().AttachWebSocket(request, accepted, std::move(link));
    };
    c.web = std::make_unique<net::Server>(std::move(hooks), kIoThreads);
  }
  net::ListenAddress address;
  std::string error;
  net::SplitListenAddress(service::settings().socketioPort, &address, &error);
  Log("Socket IO Serving at localhost:" + address.port);
}

platform::Status startSocketio() { return startSocketio(service::settings().socketioPort); }

platform::Status startSocketio(const std::string& address) {
  PushChannel& c = channel();
  std::lock_guard<std::mutex> lock(c.server_mutex);
  if (!c.web) return platform::Status::Invalid("push channel not set up");
  if (c.web->running()) return platform::Status::Invalid("server already running");
  c.files = std::make_unique<WorkerPool>(kFileWorkers, std::chrono::seconds(5));
  return c.web->Start(address);
}

void stopSocketio() {
  PushChannel& c = channel();
  std::lock_guard<std::mutex> lock(c.server_mutex);
  if (!c.web || !c.web->running()) return;
  c.socketio->CloseAll();
  c.web->Stop(std::chrono::milliseconds(1000));
  // No I/O thread runs now, so none hands the pool work any more.
  c.files->Stop();
}

uint16_t socketioListeningPort() {
  PushChannel& c = channel();
  std::lock_guard<std::mutex> lock(c.server_mutex);
  return c.web ? c.web->port() : 0;
}

bool endReadLoop(int timeout_ms) {
  PushChannel& c = channel();
  reading = false;
  std::unique_lock<std::mutex> lock(c.loop_mutex);
  if (!c.loop_ended.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return !c.loop_alive; })) {
    return false;
  }
  if (c.loop_thread.joinable()) c.loop_thread.join();
  return true;
}

}  // namespace pelquin::webapi
