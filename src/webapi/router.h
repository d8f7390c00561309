// Exact-path routes, the front-end files, and the router's own 404 and 405
// answers. The route table says per route how it runs and whether it takes
// the reader lock; the router applies that, so no handler repeats it.
// Handlers that may block run on the worker pool, never on an I/O thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/devices.h"
#include "net/http_types.h"
#include "webapi/origin_policy.h"
#include "webapi/request_context.h"

namespace pelquin::webapi {

using Handler = std::function<void(RequestContext&)>;
// A handler that drives a device: it runs holding the reader lock, and the
// hold is how it reaches the devices' state. It may Release the hold early;
// the router gives it back as the answer goes out at the latest.
using ReaderHandler = std::function<void(RequestContext&, device::ReaderHold&)>;

// How a route without the reader runs.
enum class Execution {
  kInline,       // quick and lock-free: runs on the I/O thread
  kOffIoThread,  // may wait, without the reader: runs on a worker
};

// How a route with the reader gets the lock; its handler runs on a worker.
enum class ReaderTurn {
  // By try: while it is held the busy answer goes out at once from the I/O
  // thread.
  kReaderTry,
  // Waiting in the lock's queue (without a thread) for its turn.
  kReaderWait,
};

// What happens to a request whose caller hangs up before it has run (while
// it waits for the reader or a worker).
enum class WhenCallerLeaves {
  kDrop,  // it only reads or waits for a card: nothing is done for it
  // Its purpose is its effect (closing a device, choosing a port, a halt,
  // a sound): it runs all the same, to its end.
  kRunAnyway,
};

using RouterLogSink = std::function<void(std::string_view message)>;

class WorkerPool;

// What a route takes as a request body unless it says otherwise: enough for
// a form, nothing like the photos and feature lists a few routes take.
inline constexpr size_t kSmallBodyLimit = 64 * 1024;

class Router {
 public:
  // Handlers that may block run on `workers`; reader routes take the lock
  // of `devices`. Both must outlive the requests the router dispatches.
  Router(WorkerPool* workers, device::Devices* devices) : workers_(workers), devices_(devices) {}

  // `body_limit`: the longest request body the route takes; a longer one is
  // answered 413 before it is read.
  void Add(std::string method, std::string path, Handler handler, Execution execution,
           size_t body_limit = kSmallBodyLimit,
           WhenCallerLeaves when_caller_leaves = WhenCallerLeaves::kDrop);
  void Add(std::string method, std::string path, ReaderHandler handler, ReaderTurn turn,
           size_t body_limit = kSmallBodyLimit,
           WhenCallerLeaves when_caller_leaves = WhenCallerLeaves::kDrop);
  // The body limit of the route a request goes to (kSmallBodyLimit for
  // files and unknown paths).
  size_t BodyLimit(const std::string& method, std::string_view path) const;
  // GET `path` answers `file` (relative to the working directory).
  void AddFile(std::string path, std::string file);
  // GET `path` answers `file` to pages as the API answers them: only pages
  // the origin policy admits, with the API's cross-origin headers, so that
  // another site's page may import it as a module. Only for files a page
  // of another site needs (the client module), never the demo page.
  void AddCrossOriginFile(std::string path, std::string file);
  // GET `prefix` and `prefix`/anything answer files below `folder`.
  void AddFolder(std::string prefix, std::string folder);

  void SetLogSink(RouterLogSink sink) { log_sink_ = std::move(sink); }
  // Pages of other origins get 403 before any route sees their request.
  void SetOriginPolicy(OriginPolicy policy) {
    origins_ = std::make_shared<const OriginPolicy>(std::move(policy));
  }
  // Headers every answer of the files and folders carries, for its request.
  using FileHeaders = std::function<std::vector<std::pair<std::string, std::string>>(
      const net::HttpRequest& request)>;
  void SetFileHeaders(FileHeaders headers) { file_headers_ = std::move(headers); }
  void Log(std::string_view message) const;

  // Runs work that may wait (file reads of answers going out) on the
  // router's workers.
  void RunOffIoThread(std::function<void()> work) const;

  // Answers the request through `respond`, now or later, from any thread.
  void Dispatch(std::shared_ptr<const net::HttpRequest> request, net::Responder respond) const;

 private:
  struct Route {
    std::string method;
    std::string path;
    Handler handler;                // a route without the reader
    ReaderHandler reader_handler;   // or one with it
    Execution execution;            // without the reader
    ReaderTurn turn;                // with it
    size_t body_limit;
    WhenCallerLeaves when_caller_leaves;
  };
  struct FileRoute {
    std::string path;
    std::string file;
    bool cross_origin = false;
  };
  struct FolderRoute {
    std::string prefix;
    std::string folder;
  };

  void RunHandler(const Route& route, std::shared_ptr<const net::HttpRequest> request,
                  net::Responder respond) const;
  bool IsHandlerPath(std::string_view path) const;
  bool IsCrossOriginFile(std::string_view path) const;
  // The answer of a file or folder route, with the file headers.
  void RespondFile(std::optional<net::HttpAnswer> answer, const net::HttpRequest& request,
                   const net::Responder& respond) const;

  std::vector<Route> routes_;
  std::vector<FileRoute> files_;
  std::vector<FolderRoute> folders_;
  WorkerPool* workers_;
  device::Devices* devices_;
  RouterLogSink log_sink_;
  std::shared_ptr<const OriginPolicy> origins_ = std::make_shared<const OriginPolicy>();
  FileHeaders file_headers_;
};

// The router's own plain-text answers.
net::HttpAnswer PlainAnswer(int status, std::string body, bool head_only);

}  // namespace pelquin::webapi
