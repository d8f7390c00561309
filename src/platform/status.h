// An operation's outcome: ok, or a failure of some kind with its text. A
// failure the system reported carries the system's error number; the
// project's own failures say what kind they are instead of making up a number.
#pragma once

#include <string>
#include <utility>

namespace pelquin::platform {

struct Status {
  enum class Kind {
    kOk,
    kSystem,    // `code` is the system's error number (errno, GetLastError)
    kInvalid,   // a bad value, or a call at the wrong moment (a second start)
    kClosed,    // the stream, the connection or the other program is gone
    kTimedOut,  // no answer within the time allowed
    kLibrary,   // an outside library (OpenSSL, CryptoAPI) failed without a system error
  };

  Kind kind = Kind::kOk;
  int code = 0;
  std::string message;

  bool ok() const { return kind == Kind::kOk; }
  static Status Ok() { return {}; }
  // A system error; no number and no text is no failure.
  static Status Error(int code, std::string message) {
    const Kind kind = code == 0 && message.empty() ? Kind::kOk : Kind::kSystem;
    return {kind, code, std::move(message)};
  }
  static Status Invalid(std::string message) { return {Kind::kInvalid, 0, std::move(message)}; }
  static Status Closed(std::string message) { return {Kind::kClosed, 0, std::move(message)}; }
  static Status TimedOut(std::string message) { return {Kind::kTimedOut, 0, std::move(message)}; }
  static Status Library(std::string message) { return {Kind::kLibrary, 0, std::move(message)}; }
};

}  // namespace pelquin::platform
