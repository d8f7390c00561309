#include "webapi/router.h"

#include <thread>

#include "service/logger.h"
#include "webapi/static_files.h"

namespace pelquin::webapi {

HttpAnswer PlainAnswer(int status, std::string body, bool head_only) {
  HttpAnswer answer;
  answer.status = status;
  answer.SetHeader("Content-Type", "text/plain; charset=utf-8");
  answer.body = std::move(body);
  answer.head_only = head_only;
  return answer;
}

void Router::Add(std::string method, std::string path, Handler handler, Execution execution) {
  routes_.push_back({std::move(method), std::move(path), std::move(handler), execution});
}

void Router::AddFile(std::string path, std::string file) {
  files_.push_back({std::move(path), std::move(file)});
}

void Router::AddFolder(std::string prefix, std::string folder) {
  folders_.push_back({std::move(prefix), std::move(folder)});
}

void Router::Log(std::string_view message) const {
  if (log_sink_) {
    log_sink_(message);
  } else {
    service::Log(message);
  }
}

void Router::RunHandler(const Route& route, std::shared_ptr<const HttpRequest> request,
                        Responder respond) const {
  bool off_io = route.execution == Execution::kOffIoThread;
  auto run = [handler = route.handler, request, respond, off_io]() {
    RequestContext context(request, respond, off_io);
    handler(context);
    if (!context.answered()) {
      respond(PlainAnswer(500, "Internal Server Error", false), nullptr);
    }
  };
  if (!off_io) {
    run();
    return;
  }
  // Such handlers can hold or wait for the reader lock for an hour: each
  // gets a thread of its own so that the I/O threads stay free.
  std::thread(std::move(run)).detach();
}

void Router::Dispatch(std::shared_ptr<const HttpRequest> request, Responder respond) const {
  const bool head = request->method == "HEAD";
  if (!origins_->Admits(*request)) {
    respond(PlainAnswer(403, "Forbidden", head), nullptr);
    return;
  }
  if (origins_->enabled()) {
    respond = [origins = origins_, request, respond = std::move(respond)](
                  HttpAnswer answer, WrittenCallback written) {
      origins->ApplyTo(*request, &answer);
      respond(std::move(answer), std::move(written));
    };
  }
  const std::string_view path = request->Path();

  bool path_known = false;
  for (const Route& route : routes_) {
    if (route.path != path) continue;
    path_known = true;
    if (route.method == request->method) {
      RunHandler(route, std::move(request), std::move(respond));
      return;
    }
  }
  if (!path_known) {
    for (const FileRoute& file : files_) {
      if (file.path != path) continue;
      path_known = true;
      if (request->method == "GET") {
        auto answer = ServeFile(file.file, "", *request);
        respond(answer ? std::move(*answer) : PlainAnswer(404, "Not Found", false), nullptr);
        return;
      }
    }
  }
  if (!path_known) {
    for (const FolderRoute& folder : folders_) {
      const std::string& prefix = folder.prefix;
      if (path.substr(0, prefix.size()) != prefix ||
          (path.size() > prefix.size() && path[prefix.size()] != '/')) {
        continue;
      }
      path_known = true;
      if (request->method == "GET") {
        auto relative = CleanRelativePath(path.substr(prefix.size()));
        std::optional<HttpAnswer> answer;
        if (relative) answer = ServeFile(folder.folder, *relative, *request);
        respond(answer ? std::move(*answer) : PlainAnswer(404, "Not Found", false), nullptr);
        return;
      }
    }
  }
  if (path_known) {
    respond(PlainAnswer(405, "Method Not Allowed", head), nullptr);
  } else {
    respond(PlainAnswer(404, "Not Found", head), nullptr);
  }
}

}  // namespace pelquin::webapi
