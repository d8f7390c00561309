// Exact-path routes, the front-end files, and the router's own 404 and 405
// answers. Handlers that may block run off the server's I/O threads.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "webapi/http_types.h"
#include "webapi/origin_policy.h"
#include "webapi/request_context.h"

namespace pelquin::webapi {

using Handler = std::function<void(RequestContext&)>;

enum class Execution {
  kInline,        // quick and lock-free: runs on the I/O thread
  kOffIoThread,   // may wait (reader lock, devices): runs on a thread of its own
};

using RouterLogSink = std::function<void(std::string_view message)>;

class Router {
 public:
  void Add(std::string method, std::string path, Handler handler, Execution execution);
  // GET `path` answers `file` (relative to the working directory).
  void AddFile(std::string path, std::string file);
  // GET `prefix` and `prefix`/anything answer files below `folder`.
  void AddFolder(std::string prefix, std::string folder);

  void SetLogSink(RouterLogSink sink) { log_sink_ = std::move(sink); }
  // Pages of other origins get 403 before any route sees their request.
  void SetOriginPolicy(OriginPolicy policy) {
    origins_ = std::make_shared<const OriginPolicy>(std::move(policy));
  }
  void Log(std::string_view message) const;

  // Answers the request through `respond`, now or later, from any thread.
  void Dispatch(std::shared_ptr<const HttpRequest> request, Responder respond) const;

 private:
  struct Route {
    std::string method;
    std::string path;
    Handler handler;
    Execution execution;
  };
  struct FileRoute {
    std::string path;
    std::string file;
  };
  struct FolderRoute {
    std::string prefix;
    std::string folder;
  };

  void RunHandler(const Route& route, std::shared_ptr<const HttpRequest> request,
                  Responder respond) const;

  std::vector<Route> routes_;
  std::vector<FileRoute> files_;
  std::vector<FolderRoute> folders_;
  RouterLogSink log_sink_;
  std::shared_ptr<const OriginPolicy> origins_ = std::make_shared<const OriginPolicy>();
};

// The router's own plain-text answers.
HttpAnswer PlainAnswer(int status, std::string body, bool head_only);

}  // namespace pelquin::webapi
