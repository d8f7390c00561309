/*
 * Sends the exact request bytes over a loopback connection, plain or TLS, and reads until one
 * whole answer can be parsed. Request builds the text and passes it to SendRaw, which connects on
 * a second thread and hands the open stream to Exchange. Exchange gathers bytes in one buffer,
 * drops interim answers from its front and lets ParseAnswer try again after each read. Failures
 * come back as text in the result's error, with ok left false. The remaining functions hold, find
 * or probe loopback ports and escape form text.
 */
#include "support/http_client.h"

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <cctype>
#include <cstdio>
#include <chrono>
#include <future>
#include <thread>
#include <type_traits>

namespace pelquin::testing {

namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes above 0x7F have where char is signed.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Parses one answer from `data`; false when it is not complete yet.
bool ParseAnswer(const std::string& data, bool head, bool at_eof, HttpResult* result) {
  // Nothing is kept between calls: each one parses the whole buffer from its start, so a false
  // return only means "read more and call again".
  size_t end = data.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  std::string head_text = data.substr(0, end);
  size_t line_end = head_text.find("\r\n");
  std::string status_line = head_text.substr(0, line_end);
  // The status code sits at offsets 9 to 11: "HTTP/1.1 200 OK" gives "200". Twelve characters are
  // the least that hold it.
  if (status_line.size() < 12) return false;
  result->status = std::atoi(status_line.substr(9, 3).c_str());
  result->headers.clear();
  size_t pos = line_end == std::string::npos ? head_text.size() : line_end + 2;
  while (pos < head_text.size()) {
    size_t next = head_text.find("\r\n", pos);
    if (next == std::string::npos) next = head_text.size();
    std::string line = head_text.substr(pos, next - pos);
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      result->headers.emplace_back(line.substr(0, colon), value);
    }
    pos = next + 2;
  }
  std::string body = data.substr(end + 4);
  // These answers end at the blank line even when they carry a Content-Length, so waiting for that
  // many bytes would never finish.
  if (head || result->status == 304 || result->status == 204) {
    result->body.clear();
    return true;
  }
  if (result->HasHeader("Content-Length")) {
    // Bytes past the declared length are dropped: with a length of 5 and 8 bytes read, the body is
    // the first 5.
    size_t length = std::stoul(result->Header("Content-Length"));
    if (body.size() < length) return false;
    result->body = body.substr(0, length);
    return true;
  }
  // Without a Content-Length only the end of the connection marks the end of the body. The body is
  // kept as it came, so chunked framing stays in it.
  if (!at_eof) return false;
  result->body = body;
  return true;
}

// Takes the complete interim (1xx) answers off the front of `data`.
void TakeInterimAnswers(std::string& data, HttpResult* result) {
  // An interim head that is only partly here stays in the buffer until a later read completes it.
  // "HTTP/1.1 100 Continue" and its blank line take 25 bytes off the front and add one to the
  // count.
  while (data.size() >= 12 && data.compare(0, 10, "HTTP/1.1 1") == 0) {
    const size_t end = data.find("\r\n\r\n");
    if (end == std::string::npos) return;
    data.erase(0, end + 4);
    ++result->interim_answers;
  }
}

template <class Stream>
void Exchange(Stream& stream, const std::string& raw, const HttpOptions& options,
              HttpResult* result) {
  boost::system::error_code ec;
  net::write(stream, net::buffer(raw), ec);
  if (ec) {
    result->error = "write: " + ec.message();
    // The server may still have answered before closing.
  }
  // Decided at compile time because the TLS stream has no such shutdown call and the branch would
  // not compile for it.
  if constexpr (std::is_same_v<Stream, tcp::socket>) {
    if (options.shut_down_sending) {
      boost::system::error_code ignored;
      stream.shutdown(tcp::socket::shutdown_send, ignored);
    }
  }
  std::string data;
  char buf[65536];
  for (;;) {
    size_t n = stream.read_some(net::buffer(buf), ec);
    data.append(buf, n);
    TakeInterimAnswers(data, result);
    // Checked before parsing, so the result is not ok even if a whole answer has come. Interim
    // answers already taken off do not count towards the limit.
    if (options.close_after_bytes > 0 && data.size() >= options.close_after_bytes) {
      result->error = "closed after the first bytes";
      return;
    }
    // Any read error counts as the end, so an answer without a Content-Length is accepted when the
    // connection breaks as well as when it closes normally.
    bool eof = static_cast<bool>(ec);
    if (ParseAnswer(data, options.head, eof, result)) {
      result->ok = true;
      return;
    }
    if (ec) {
      result->error = "read: " + ec.message();
      return;
    }
  }
}

}  // namespace

std::string HttpResult::Header(const std::string& name) const {
  std::string wanted = Lower(name);
  for (const auto& [k, v] : headers) {
    // The first match wins when a name is repeated. An absent header and an empty one both give
    // "", and HasHeader tells them apart.
    if (Lower(k) == wanted) return v;
  }
  return "";
}

bool HttpResult::HasHeader(const std::string& name) const {
  std::string wanted = Lower(name);
  for (const auto& [k, v] : headers) {
    if (Lower(k) == wanted) return true;
  }
  return false;
}

HttpResult SendRaw(uint16_t port, const std::string& raw, const HttpOptions& options) {
  // The exchange runs on a thread of its own so that a server that never
  // answers fails the test after the timeout instead of hanging it.
  auto task = std::async(std::launch::async, [=]() {
    // The lambda works on copies of the port, request and options, since after a timeout this
    // thread outlives the caller's objects.
    HttpResult result;
    net::io_context ioc;
    tcp::socket socket(ioc);
    boost::system::error_code ec;
    socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), ec);
    if (ec) {
      result.error = "connect: " + ec.message();
      return result;
    }
    if (!options.tls) {
      Exchange(socket, raw, options, &result);
      return result;
    }
    ssl::context context(ssl::context::tls_client);
    context.set_verify_mode(ssl::verify_none);
    ssl::stream<tcp::socket> stream(std::move(socket), context);
    if (!options.tls12_ciphers.empty()) {
      // The cipher list governs TLS 1.2 and below only; if TLS 1.3 could be negotiated, its own
      // suites would be used and the list would not matter.
      SSL_set_max_proto_version(stream.native_handle(), TLS1_2_VERSION);
      SSL_set_cipher_list(stream.native_handle(), options.tls12_ciphers.c_str());
    }
    if (!options.alpn.empty()) {
      std::string wire;
      for (const auto& p : options.alpn) {
        // ALPN wants each name preceded by its length in one byte: "h2" and "http/1.1" become 2,
        // "h2", 8, "http/1.1".
        wire.push_back(static_cast<char>(p.size()));
        wire += p;
      }
      SSL_set_alpn_protos(stream.native_handle(),
                          reinterpret_cast<const unsigned char*>(wire.data()),
                          static_cast<unsigned>(wire.size()));
    }
    stream.handshake(ssl::stream_base::client, ec);
    if (ec) {
      result.error = "handshake: " + ec.message();
      return result;
    }
    const unsigned char* chosen = nullptr;
    unsigned int chosen_len = 0;
    SSL_get0_alpn_selected(stream.native_handle(), &chosen, &chosen_len);
    // The pointer refers to memory of the TLS session and is null when no protocol was chosen, so
    // the name is copied while the stream lives.
    if (chosen) result.alpn.assign(reinterpret_cast<const char*>(chosen), chosen_len);
    Exchange(stream, raw, options, &result);
    return result;
  });
  // The time covers connecting, the handshake and the exchange together.
  if (task.wait_for(std::chrono::milliseconds(options.timeout_ms)) != std::future_status::ready) {
    HttpResult timed_out;
    timed_out.error = "no answer within the timeout";
    // The thread is left to finish when the server closes the connection.
    static std::vector<std::future<HttpResult>> abandoned;
    // The destructor of a future from std::async waits for its thread. Keeping it in a static list
    // lets this call return now and moves that wait to program exit.
    abandoned.push_back(std::move(task));
    return timed_out;
  }
  return task.get();
}

HttpResult Request(uint16_t port, const std::string& method, const std::string& target,
                   const std::vector<std::string>& headers, const HttpOptions& options) {
  std::string raw = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                    std::to_string(port) + "\r\nConnection: close\r\n";
  for (const auto& h : headers) raw += h + "\r\n";
  raw += "\r\n";
  HttpOptions o = options;
  // A HEAD answer may declare the length of a body it does not send, so the parser must be told
  // not to wait for one.
  if (method == "HEAD") o.head = true;
  return SendRaw(port, raw, o);
}

bool SendAndHangUp(uint16_t port, const std::string& raw, int hold_ms) {
  net::io_context ioc;
  tcp::socket socket(ioc);
  boost::system::error_code ec;
  socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), ec);
  if (ec) return false;
  // A failed write is not reported: the return value speaks only of the connection.
  net::write(socket, net::buffer(raw), ec);
  std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
  socket.close(ec);
  return true;
}

struct PortHolder::Socket {
  net::io_context ioc;
  tcp::acceptor acceptor{ioc};
};

PortHolder::PortHolder(uint16_t port) : socket_(std::make_unique<Socket>()) {
  boost::system::error_code ec;
  tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), port);
  socket_->acceptor.open(endpoint.protocol(), ec);
  // Each step runs only if the one before succeeded. Any failure closes the acceptor, which is how
  // listening() comes to report false.
  if (!ec) socket_->acceptor.bind(endpoint, ec);
  if (!ec) socket_->acceptor.listen(16, ec);
  if (ec) socket_->acceptor.close(ec);
}

// Defined here because the unique_ptr needs the complete Socket type to delete it.
PortHolder::~PortHolder() = default;

bool PortHolder::listening() const { return socket_->acceptor.is_open(); }

uint16_t FreePort() {
  net::io_context ioc;
  // Port 0 makes the system pick one. The acceptor closes on return, so another process can take
  // the port before the caller does.
  tcp::acceptor acceptor(ioc, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();
}

bool PortAcceptsConnections(uint16_t port) {
  net::io_context ioc;
  tcp::socket socket(ioc);
  boost::system::error_code ec;
  socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), ec);
  return !ec;
}

std::string FormEscape(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      char escape[4];
      // Two hex digits for each byte, so a space gives "%20" and the UTF-8 bytes C3 A9 give
      // "%C3%A9". The buffer holds the three characters and the final null.
      std::snprintf(escape, sizeof escape, "%%%02X", c);
      out += escape;
    }
  }
  return out;
}

}  // namespace pelquin::testing
