/*
 * Ties the server core to a Router by three hooks: answering a request, the body limit for its
 * target, and work that would block an I/O thread. Each hook holds a shared pointer, so the router
 * lives as long as the hooks do.
 */
#include "webapi/api_server.h"

namespace pelquin::webapi {

namespace {

net::ServerHooks RouterHooks(const std::shared_ptr<const Router>& router) {
  net::ServerHooks hooks;
  hooks.handle = [router](std::shared_ptr<net::HttpRequest> request, net::Responder respond) {
    router->Dispatch(std::move(request), std::move(respond));
  };
  hooks.body_limit = [router](const std::string& method, std::string_view target) {
    return static_cast<uint64_t>(router->BodyLimit(method, target));
  };
  hooks.run_blocking = [router](std::function<void()> work) {
    router->RunOffIoThread(std::move(work));
  };
  return hooks;
}

}  // namespace

ApiServer::ApiServer(std::shared_ptr<const Router> router, int io_threads)
    : router_(router), server_(RouterHooks(router), io_threads) {}

platform::Status ApiServer::Start(const std::string& address, const net::TlsFiles* tls) {
  platform::Status s = server_.Start(address, tls);
  if (s.ok()) {
    router_->Log(std::string(tls ? " ⇛ https server started on " : " ⇛ http server started on ") +
                 address);
  }
  return s;
}

}  // namespace pelquin::webapi
