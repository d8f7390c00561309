// Starting and stopping a server: the listener, the I/O threads and the
// orderly end of every connection.
#include "net/server.h"

#include <boost/asio/post.hpp>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "net/listen_socket.h"
#include "net/server_core.h"
#include "net/tls_context.h"

namespace pelquin::net {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct Server::Instance {
  std::shared_ptr<ServerCore> core;
  std::shared_ptr<AcceptLoop> listener;
  std::vector<std::thread> threads;
  uint16_t port = 0;
};

Server::Server(ServerHooks hooks, int io_threads, WebSocketLimits limits)
    : hooks_(std::move(hooks)), io_threads_(io_threads < 1 ? 1 : io_threads), limits_(limits) {}

Server::~Server() { Stop(std::chrono::milliseconds(0)); }

bool Server::running() const { return instance_ != nullptr; }

uint16_t Server::port() const { return instance_ ? instance_->port : 0; }

platform::Status Server::Start(const std::string& address, const TlsFiles* tls) {
  if (instance_) return platform::Status::Invalid("server already running");
  auto core = std::make_shared<ServerCore>(hooks_, limits_, io_threads_);
  if (tls) {
    platform::Status s = MakeTlsContext(*tls, &core->tls);
    if (!s.ok()) return s;
  }
  std::optional<tcp::acceptor> acceptor;
  platform::Status s = OpenAcceptor(core->ioc, address, &acceptor);
  if (!s.ok()) return s;

  auto instance = std::make_unique<Instance>();
  instance->port = acceptor->local_endpoint().port();
  instance->core = core;
  instance->listener = std::make_shared<AcceptLoop>(
      core->ioc, std::move(*acceptor), /*strand_per_connection=*/io_threads_ > 1,
      [core](tcp::socket socket) { StartSession(core, std::move(socket)); });
  instance->listener->Run();
  core->work.emplace(core->ioc.get_executor());
  for (int i = 0; i < io_threads_; ++i) {
    instance->threads.emplace_back([core]() { core->ioc.run(); });
  }
  instance_ = std::move(instance);
  return platform::Status::Ok();
}

void Server::Stop(std::chrono::milliseconds grace) {
  if (!instance_) return;
  std::unique_ptr<Instance> instance = std::move(instance_);
  auto core = instance->core;

  // Free the port first: close the acceptor on its own executor and wait.
  {
    std::mutex m;
    std::condition_variable cv;
    bool closed = false;
    asio::post(instance->listener->executor(), [&]() {
      instance->listener->Close();
      std::lock_guard<std::mutex> lock(m);
      closed = true;
      cv.notify_one();
    });
    std::unique_lock<std::mutex> lock(m);
    cv.wait_for(lock, std::chrono::seconds(1), [&] { return closed; });
  }

  // Let answers owed and frames queued go out within the grace.
  auto deadline = std::chrono::steady_clock::now() + grace;
  while (core->outstanding.load() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  {
    std::lock_guard<std::mutex> lock(core->gate_mutex);
    core->open = false;
  }
  core->work.reset();
  core->ioc.stop();
  for (auto& t : instance->threads) t.join();
  instance->listener->Close();
  // No thread runs the io_context now: close every connection directly.
  for (auto& close : core->TakeClosers()) close();
  // The closed connections' aborted operations still hold their sessions
  // (and through them the core): run those completions so everything ends.
  core->ioc.restart();
  while (core->ioc.poll() > 0) {
  }
}

}  // namespace pelquin::net
