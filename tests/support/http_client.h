// A small blocking HTTP/1.1 client for the tests, plain or TLS, that sends
// exactly the bytes it is given and reads the answer as the server wrote it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace pelquin::testing {

struct HttpResult {
  bool ok = false;  // an answer was read
  std::string error;
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string alpn;  // the protocol the TLS server chose, if any
  int interim_answers = 0;  // 1xx answers read before this one

  std::string Header(const std::string& name) const;  // case-insensitive
  bool HasHeader(const std::string& name) const;
};

struct HttpOptions {
  bool tls = false;
  std::vector<std::string> alpn;  // protocols offered in the TLS handshake
  bool head = false;              // the answer has no body
  int timeout_ms = 10000;
  // When above 0: close the connection once this many bytes have come.
  size_t close_after_bytes = 0;
  // When set: TLS 1.2 at most, offering only these suites (OpenSSL names).
  std::string tls12_ciphers;
  // Plain only: shut the sending side once the request is written.
  bool shut_down_sending = false;
};

// Sends `raw` (a whole request) to 127.0.0.1:port and reads one answer.
HttpResult SendRaw(uint16_t port, const std::string& raw, const HttpOptions& options = {});

// GET (or another method) with the given extra header lines ("Name: value").
HttpResult Request(uint16_t port, const std::string& method, const std::string& target,
                   const std::vector<std::string>& headers = {},
                   const HttpOptions& options = {});

// `text` percent-escaped for a query or a form-encoded body (letters,
// digits, "-", "_" and "." stay as they are).
std::string FormEscape(const std::string& text);

inline HttpResult Get(uint16_t port, const std::string& target,
                      const std::vector<std::string>& headers = {}) {
  return Request(port, "GET", target, headers);
}

// Sends `raw` to 127.0.0.1:port, waits `hold_ms`, and closes the connection
// without reading, as a caller who gives up does; false when it could not
// connect.
bool SendAndHangUp(uint16_t port, const std::string& raw, int hold_ms = 0);

// Listens on 127.0.0.1:port while it lives, as another program would.
class PortHolder {
 public:
  explicit PortHolder(uint16_t port);
  ~PortHolder();
  bool listening() const;

 private:
  struct Socket;
  std::unique_ptr<Socket> socket_;
};

// A port that was free a moment ago on 127.0.0.1.
uint16_t FreePort();

// Whether something accepts connections on 127.0.0.1:port.
bool PortAcceptsConnections(uint16_t port);

}  // namespace pelquin::testing
