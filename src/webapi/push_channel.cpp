#include "webapi/push_channel.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "codec/base64.h"
#include "device/devices.h"
#include "net/listen_address.h"
#include "net/server.h"
#include "service/logger.h"
#include "service/settings.h"
#include "service/stop_signal.h"
#include "webapi/asset_files.h"
#include "webapi/card_reading.h"
#include "webapi/origin_policy.h"
#include "webapi/push/client_log_lines.h"
#include "webapi/push/packet.h"
#include "webapi/push/socketio.h"
#include "webapi/worker_pool.h"

namespace pelquin::webapi {

namespace {

using service::Log;

constexpr const char* kRoom = "readCard";
constexpr const char* kAssetFolder = "./asset";
constexpr auto kPause = std::chrono::milliseconds(500);
// Long polls and WebSocket frames of many pages at once.
constexpr int kIoThreads = 2;
// Asset files are small and few: a couple of readers suffice.
constexpr size_t kFileWorkers = 2;

bool ContainsTrue(const std::string& text) { return text.find("true") != std::string::npos; }

bool UnderEnginePath(const net::HttpRequest& request) {
  return request.Path().substr(0, 11) == "/socket.io/";
}

net::HttpAnswer OriginRefused() {
  net::HttpAnswer answer;
  answer.status = 403;
  answer.SetHeader("Content-Type", "text/plain; charset=utf-8");
  answer.body = "origin not allowed";
  return answer;
}

}  // namespace

PushChannel::PushChannel(device::Devices* devices)
    : devices_(devices),
      origins_(OriginPolicy::FromSettings()),
      client_lines_(std::make_unique<push::ClientLogLines>(
          [](std::string_view line) { Log(line); })) {
  push::EngineOptions options;
  // Sessions are counted per page as the policy tells pages apart, so
  // that a page's plain loads (no Origin) take no more than its share.
  options.page_origin = [](const net::HttpRequest& request) {
    return PageOrigin(request).value_or("");
  };
  socketio_ = std::make_unique<push::SocketIoServer>(
      options, [this](push::SocketIoSocket& socket) { OnConnection(socket); });
  net::ServerHooks hooks;
  hooks.handle = [this](std::shared_ptr<const net::HttpRequest> request, net::Responder respond) {
    HandleHttp(std::move(request), std::move(respond));
  };
  hooks.check_upgrade = [this](const net::HttpRequest& request) { return CheckUpgrade(request); };
  hooks.run_blocking = [this](std::function<void()> work) { RunFileWork(std::move(work)); };
  hooks.upgraded = [this](const net::HttpRequest& request, const net::HttpAnswer& accepted,
                          std::shared_ptr<net::WebSocketLink> link) {
    socketio_->engine().AttachWebSocket(request, accepted, std::move(link));
  };
  web_ = std::make_unique<net::Server>(std::move(hooks), kIoThreads);

  net::ListenAddress address;
  std::string error;
  net::SplitListenAddress(service::settings().socketioPort, &address, &error);
  Log("Socket IO Serving at localhost:" + address.port);
}

PushChannel::~PushChannel() {
  Stop();
  // A loop inside a reader library's call ends when the call returns; the
  // thread it runs on is ours and is joined whatever the wait gave.
  if (!EndReadLoop(60000) && loop_thread_.joinable()) loop_thread_.join();
}

void PushChannel::ReadLoop() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(loop_mutex_);
      if (!reading_.load()) {
        loop_alive_ = false;
        loop_ended_.notify_all();
        return;
      }
    }
    ReadcardResult result;
    {
      device::ReaderHold hold = devices_->Hold();
      result = readcard(hold, readFp_.load());
    }
    // Events go out only once the reader lock is free again.
    if (result.error) {
      socketio_->EmitToRoom(kRoom, "error message", {push::JsonString(*result.error)});
      service::Pause(kPause);
    }
    if (result.json) {
      socketio_->EmitToRoom(kRoom, "card message",
                            {push::JsonString(codec::Base64Encode(*result.json))});
    }
    // At a stop of the service the loop ends here, not after another read.
    if (!service::Pause(kPause)) reading_ = false;
  }
}

void PushChannel::StartRead(const std::string& source) {
  std::lock_guard<std::mutex> lock(loop_mutex_);
  if (reading_.load()) return;
  client_lines_->Write(source, "开始读卡");
  reading_ = true;
  if (loop_alive_) return;  // the loop in its pause goes on
  loop_alive_ = true;
  // The last loop has ended (loop_alive_ is false) but its thread may still
  // be on its way out: the new loop joins it, since this runs on an I/O
  // thread, which never waits.
  loop_thread_ = std::thread([this, previous = std::move(loop_thread_)]() mutable {
    if (previous.joinable()) previous.join();
    ReadLoop();
  });
}

void PushChannel::OnConnection(push::SocketIoSocket& socket) {
  const std::string source = socket.id();
  client_lines_->Write(source, "on connection");
  socket.Join(kRoom);
  socket.On("startRead", [this, source](const push::EventArguments&) -> std::optional<std::string> {
    StartRead(source);
    return std::nullopt;
  });
  socket.On("stopRead", [this, source](const push::EventArguments&) -> std::optional<std::string> {
    client_lines_->Write(source, "停止读卡");
    reading_ = false;
    return std::nullopt;
  });
  socket.On("readFp", [this](const push::EventArguments& args) -> std::optional<std::string> {
    readFp_ = ContainsTrue(args.Text(0));
    return std::nullopt;
  });
  socket.On("readOnce", [this](const push::EventArguments& args) -> std::optional<std::string> {
    devices_->readOnce = ContainsTrue(args.Text(0));
    return std::nullopt;
  });
  socket.On("isReading", [this](const push::EventArguments&) -> std::optional<std::string> {
    return reading_.load() ? "[true]" : "[false]";
  });
  socket.OnDisconnect([this, source](const std::string&) {
    reading_ = false;
    client_lines_->End(source, "on disconnect");
  });
  socket.OnError([this, source](const std::string& text) {
    // The text is the client's: a page could send megabytes of it.
    client_lines_->Write(source, "error: " + push::CutClientText(text));
    reading_ = false;
  });
}

void PushChannel::AddCrossOrigin(const net::HttpRequest& request, net::HttpAnswer* answer) const {
  answer->SetHeader("Access-Control-Allow-Origin", request.Header("Origin"));
  answer->SetHeader("Access-Control-Allow-Credentials", "true");
  if (origins_.enabled()) answer->SetHeader("Vary", "Origin");
}

void PushChannel::RunFileWork(std::function<void()> work) { files_->Submit(std::move(work)); }

void PushChannel::HandleHttp(std::shared_ptr<const net::HttpRequest> request,
                             net::Responder respond) {
  if (!UnderEnginePath(*request)) {
    RunFileWork([request, respond = std::move(respond)]() {
      respond(ServeAssetFolder(kAssetFolder, *request), nullptr);
    });
    return;
  }
  if (!origins_.Admits(*request)) {
    respond(OriginRefused(), nullptr);
    return;
  }
  net::Responder with_headers = [this, request, respond](net::HttpAnswer answer,
                                                         net::WrittenCallback written) {
    AddCrossOrigin(*request, &answer);
    respond(std::move(answer), std::move(written));
  };
  socketio_->engine().HandleRequest(request, std::move(with_headers));
}

net::HttpAnswer PushChannel::CheckUpgrade(const net::HttpRequest& request) {
  // Elsewhere an upgrade request is only a request for a file: a plain
  // request for the handler (status 0).
  if (!UnderEnginePath(request)) {
    net::HttpAnswer plain;
    plain.status = 0;
    return plain;
  }
  if (!origins_.Admits(request)) return OriginRefused();
  net::HttpAnswer answer = socketio_->engine().CheckUpgrade(request);
  AddCrossOrigin(request, &answer);
  return answer;
}

platform::Status PushChannel::Start() { return Start(service::settings().socketioPort); }

platform::Status PushChannel::Start(const std::string& address) {
  std::lock_guard<std::mutex> lock(server_mutex_);
  if (web_->running()) return platform::Status::Invalid("server already running");
  files_ = std::make_unique<WorkerPool>(kFileWorkers, std::chrono::seconds(5));
  return web_->Start(address);
}

void PushChannel::Stop() {
  std::lock_guard<std::mutex> lock(server_mutex_);
  if (!web_->running()) return;
  socketio_->CloseAll();
  web_->Stop(std::chrono::milliseconds(1000));
  // No I/O thread runs now, so none hands the pool work any more.
  files_->Stop();
}

uint16_t PushChannel::ListeningPort() {
  std::lock_guard<std::mutex> lock(server_mutex_);
  return web_->port();
}

bool PushChannel::EndReadLoop(int timeout_ms) {
  reading_ = false;
  std::unique_lock<std::mutex> lock(loop_mutex_);
  if (!loop_ended_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                            [&] { return !loop_alive_; })) {
    return false;
  }
  if (loop_thread_.joinable()) loop_thread_.join();
  return true;
}

}  // namespace pelquin::webapi
