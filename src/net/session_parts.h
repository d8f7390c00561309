// What the HTTP/1.1 and the HTTP/2 sessions share: request targets, the
// limits of a request's head, and the promise that a handler learns once
// whether its answer went out. Inside the net module only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "net/http_types.h"

namespace pelquin::net {

// Header fields; the request line (or the :path of an HTTP/2 request) may
// add a target of up to kTargetLimit, since the face and fingerprint
// endpoints take photos and features in their query.
inline constexpr std::size_t kHeaderLimit = 16 * 1024;
inline constexpr std::size_t kTargetLimit = 1024 * 1024;
// Cookies are no header of this service's: no route reads them, and they
// are dropped as they come. A browser sends every cookie of "localhost",
// which every local web application shares, so they get room of their own.
inline constexpr std::size_t kCookieLimit = 32 * 1024;
inline constexpr std::size_t kHeadFieldsLimit = kHeaderLimit + kCookieLimit;

// Calls the write callback exactly once: with the write's outcome, or,
// when the answer never reaches a connection, with an error.
class WriteGuard {
 public:
  explicit WriteGuard(WrittenCallback callback) : callback_(std::move(callback)) {}
  ~WriteGuard() { Done(platform::Status::Closed("connection closed")); }
  WriteGuard(const WriteGuard&) = delete;
  WriteGuard& operator=(const WriteGuard&) = delete;
  void Done(platform::Status status) {
    if (callback_) {
      WrittenCallback callback = std::move(callback_);
      callback_ = nullptr;
      callback(std::move(status));
    }
  }

 private:
  WrittenCallback callback_;
};

// The origin form ("/api/Version?x") of a target that may come in absolute
// form ("http://localhost:8989/api/Version?x"), as proxies send it.
inline std::string OriginForm(std::string_view target) {
  if (target.empty() || target[0] == '/') return std::string(target);
  size_t scheme_end = target.find("://");
  if (scheme_end == std::string_view::npos) return std::string(target);
  size_t path = target.find_first_of("/?", scheme_end + 3);
  if (path == std::string_view::npos) return "/";
  if (target[path] == '?') return "/" + std::string(target.substr(path));
  return std::string(target.substr(path));
}

// The plain-text answer to a request that cannot be served as asked
// (unparsable, too large).
inline HttpAnswer ErrorAnswer(int status, const char* text) {
  HttpAnswer answer;
  answer.status = status;
  answer.SetHeader("Content-Type", "text/plain; charset=utf-8");
  answer.body = text;
  return answer;
}

}  // namespace pelquin::net
