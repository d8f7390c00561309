#include "webapi/router.h"

#include <optional>

#include "service/logger.h"
#include "service/stop_signal.h"
#include "webapi/answer_forms.h"
#include "webapi/envelope.h"
#include "webapi/static_files.h"
#include "webapi/worker_pool.h"

namespace pelquin::webapi {

net::HttpAnswer PlainAnswer(int status, std::string body, bool head_only) {
  net::HttpAnswer answer;
  answer.status = status;
  answer.SetHeader("Content-Type", "text/plain; charset=utf-8");
  answer.body = std::move(body);
  answer.head_only = head_only;
  return answer;
}

void Router::Add(std::string method, std::string path, Handler handler, Execution execution,
                 size_t body_limit, WhenCallerLeaves when_caller_leaves) {
  routes_.push_back({std::move(method), std::move(path), std::move(handler), nullptr, execution,
                     ReaderTurn::kReaderTry, body_limit, when_caller_leaves});
}

void Router::Add(std::string method, std::string path, ReaderHandler handler, ReaderTurn turn,
                 size_t body_limit, WhenCallerLeaves when_caller_leaves) {
  routes_.push_back({std::move(method), std::move(path), nullptr, std::move(handler),
                     Execution::kOffIoThread, turn, body_limit, when_caller_leaves});
}

size_t Router::BodyLimit(const std::string& method, std::string_view path) const {
  size_t query = path.find('?');
  if (query != std::string_view::npos) path = path.substr(0, query);
  for (const Route& route : routes_) {
    if (route.method == method && route.path == path) return route.body_limit;
  }
  return kSmallBodyLimit;
}

void Router::AddFile(std::string path, std::string file) {
  files_.push_back({std::move(path), std::move(file)});
}

void Router::AddCrossOriginFile(std::string path, std::string file) {
  files_.push_back({std::move(path), std::move(file), true});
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

namespace {

// The reader lock a request holds, given back once: as its answer goes out,
// when its handler returns, or when its work is dropped unstarted (with the
// last copy of the work that shares it).
struct HeldReader {
  std::optional<device::ReaderHold> hold;
};

void AnswerBusy(const std::shared_ptr<const net::HttpRequest>& request,
                const net::Responder& respond) {
  RequestContext context(request, respond);
  returnWebCall(parseParam(context), BusyAnswer(), context);
}

// A handler that returned without answering still gets an answer.
void AnswerIfSilent(const RequestContext& context, const net::Responder& respond) {
  if (!context.answered()) respond(PlainAnswer(500, "Internal Server Error", false), nullptr);
}

}  // namespace

void Router::RunHandler(const Route& route, std::shared_ptr<const net::HttpRequest> request,
                        net::Responder respond) const {
  if (route.execution == Execution::kInline) {
    RequestContext context(request, respond);
    route.handler(context);
    AnswerIfSilent(context, respond);
    return;
  }
  auto held = std::make_shared<HeldReader>();
  const bool reader = static_cast<bool>(route.reader_handler);
  if (reader && route.turn == ReaderTurn::kReaderTry) {
    held->hold = devices_->TryHold();
    if (!held->hold) {
      // Busy: answered here and now, in the endpoint's own form.
      AnswerBusy(request, respond);
      return;
    }
  }
  const bool run_anyway = route.when_caller_leaves == WhenCallerLeaves::kRunAnyway;
  auto run = [handler = route.handler, reader_handler = route.reader_handler, request, respond,
              held, run_anyway]() {
    request->caller->Unwatch();
    if (service::StopRequested()) return;
    // A caller who has gone while the request waited for the reader or a
    // worker gets nothing done for it, unless the request is its effect.
    if (request->CallerGone() && !run_anyway) return;
    // A request run for its effect is not cut short by its caller leaving.
    std::optional<service::CallerGoneScope> caller;
    if (!run_anyway) caller.emplace(request->caller->flag());
    RequestContext context(request, respond);
    if (held->hold) {
      context.BeforeSend([&held] { held->hold->Release(); });
      reader_handler(context, *held->hold);
      held->hold->Release();
    } else {
      handler(context);
    }
    AnswerIfSilent(context, respond);
  };
  if (!reader || route.turn != ReaderTurn::kReaderWait) {
    workers_->Submit(std::move(run));
    return;
  }
  // The request waits for the reader in the lock's queue, not on a worker;
  // the hold is handed to it with its turn.
  const uint64_t ticket = devices_->HoldAsync(
      [workers = workers_, held, run = std::move(run)](device::ReaderHold hold) mutable {
        held->hold.emplace(std::move(hold));
        workers->Submit(std::move(run));
      });
  if (ticket == 0) {  // the queue is full
    AnswerBusy(request, respond);
    return;
  }
  // A caller who hangs up while waiting takes the request (and its body)
  // out of the queue at once.
  if (!run_anyway) {
    request->caller->Watch([devices = devices_, ticket] { devices->CancelHold(ticket); });
  }
}

void Router::RunOffIoThread(std::function<void()> work) const { workers_->Submit(std::move(work)); }

bool Router::IsHandlerPath(std::string_view path) const {
  for (const Route& route : routes_) {
    if (route.path == path) return true;
  }
  return false;
}

bool Router::IsCrossOriginFile(std::string_view path) const {
  for (const FileRoute& file : files_) {
    if (file.cross_origin && file.path == path) return true;
  }
  return false;
}

void Router::RespondFile(std::optional<net::HttpAnswer> answer, const net::HttpRequest& request,
                         const net::Responder& respond) const {
  net::HttpAnswer sent = answer ? std::move(*answer) : PlainAnswer(404, "Not Found", false);
  if (file_headers_) {
    for (const auto& [name, value] : file_headers_(request)) sent.SetHeader(name, value);
  }
  respond(std::move(sent), nullptr);
}

void Router::Dispatch(std::shared_ptr<const net::HttpRequest> request, net::Responder respond) const {
  const bool head = request->method == "HEAD";
  // Whatever a handler does, only the pages admitted ask it; the front-end
  // files may also be opened by a link from anywhere.
  const bool api_rule = IsHandlerPath(request->Path()) || IsCrossOriginFile(request->Path());
  const bool admitted =
      api_rule ? origins_->Admits(*request) : origins_->AdmitsPageFile(*request);
  if (!admitted) {
    net::HttpAnswer refused = PlainAnswer(403, "Forbidden", head);
    // The refused page may read that it was refused (and nothing else), so
    // that its client can say so instead of reporting the service as down.
    if (!request->Header("Origin").empty()) {
      refused.SetHeader("Access-Control-Allow-Origin", request->Header("Origin"));
      refused.SetHeader("Vary", "Origin");
    }
    respond(std::move(refused), nullptr);
    return;
  }
  if (origins_->enabled()) {
    respond = [origins = origins_, request, respond = std::move(respond)](
                  net::HttpAnswer answer, net::WrittenCallback written) {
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
        // Files are opened and read on a worker, never on an I/O thread.
        workers_->Submit([this, file, request, respond = std::move(respond)]() {
          std::optional<net::HttpAnswer> answer = ServeFile(file.file, "", *request);
          // The API's own header when no policy is set; a policy puts its
          // echo of the admitted origin in its place.
          if (answer && file.cross_origin) answer->SetHeader("Access-Control-Allow-Origin", "*");
          RespondFile(std::move(answer), *request, respond);
        });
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
        if (!relative) {
          RespondFile(std::nullopt, *request, respond);
          return;
        }
        workers_->Submit([this, folder = folder.folder, relative = std::move(*relative), request,
                          respond = std::move(respond)]() {
          RespondFile(ServeFile(folder, relative, *request), *request, respond);
        });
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
