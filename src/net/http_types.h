// The project's own request and answer types: handlers never see Beast.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/env.h"

namespace pelquin::net {

struct HttpRequest {
  std::string method;  // "GET", "POST", ...
  std::string target;  // as sent: path and query
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;

  std::string_view Path() const;   // the target up to "?"
  std::string_view Query() const;  // after "?", empty when none
  // The first header of that name (case-insensitive), empty when none.
  std::string Header(std::string_view name) const;

  // Set by the server when the connection closes while the request is
  // being handled: a waiting handler then ends its wait.
  std::shared_ptr<std::atomic<bool>> caller_gone = std::make_shared<std::atomic<bool>>(false);
  bool CallerGone() const { return caller_gone->load(); }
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
