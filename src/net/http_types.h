// The project's own request and answer types: handlers never see Beast.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/body_budget.h"
#include "platform/env.h"

namespace pelquin::net {

// Header names compare without regard to ASCII case (field names are
// tokens: no locale may fold them differently).
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// Whether the caller of a request still waits for its answer. The server
// marks it gone when the connection closes while the request is handled:
// a handler that waits for a card looks at the flag at its pauses, and a
// request parked in a queue leaves a watcher that takes it out at once.
// Always held by a shared_ptr (HttpRequest makes it so).
class CallerPresence : public std::enable_shared_from_this<CallerPresence> {
 public:
  bool gone() const { return gone_.load(); }
  // The flag alone, for the pauses of the waiting loops; it keeps this
  // object alive.
  std::shared_ptr<const std::atomic<bool>> flag() const {
    return std::shared_ptr<const std::atomic<bool>>(shared_from_this(), &gone_);
  }
  // Sets the flag, then runs the watcher (if any) once, on this thread.
  void MarkGone();
  // `watcher` runs once when the caller goes, at once if it has gone
  // already. It must not block. A later call replaces it.
  void Watch(std::function<void()> watcher);
  void Unwatch();

 private:
  std::atomic<bool> gone_{false};
  std::mutex mutex_;
  std::function<void()> watcher_;
};

struct HttpRequest {
  std::string method;  // "GET", "POST", ...
  std::string target;  // as sent: path and query
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string client;  // the client's address, as text

  std::string_view Path() const;   // the target up to "?"
  std::string_view Query() const;  // after "?", empty when none
  // The first header of that name (case-insensitive), empty when none.
  std::string Header(std::string_view name) const;

  // Set by the server when the connection closes while the request is
  // being handled: a waiting handler then ends its wait.
  std::shared_ptr<CallerPresence> caller = std::make_shared<CallerPresence>();
  bool CallerGone() const { return caller->gone(); }
  // The bytes of `body` counted in the service's ceiling for request
  // bodies, given back when the request ends.
  BodyBytes body_bytes;
};

// A body sent from a file as the connection takes it, piece by piece:
// `length` bytes from `offset`.
struct FileBody {
  std::shared_ptr<const platform::RandomAccessFile> file;
  uint64_t offset = 0;
  uint64_t length = 0;
};

struct HttpAnswer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // When set, the body comes from this file and `body` is not sent.
  std::optional<FileBody> file_body;
  // Only status and headers go out (HEAD); Content-Length still tells the body's size.
  bool head_only = false;

  void SetHeader(std::string name, std::string value);
  // Removes every header of that name (case-insensitive).
  void RemoveHeader(std::string_view name);
};

// Called once, with the outcome of writing an answer to its connection.
using WrittenCallback = std::function<void(platform::Status)>;

// Hands an answer to the connection that asked; `written` (may be empty)
// learns whether it went out. Callable from any thread.
using Responder = std::function<void(HttpAnswer answer, WrittenCallback written)>;

}  // namespace pelquin::net
