// A small HTTP/2 client over TLS for the tests: nghttp2's client session,
// many streams on one connection, stream resets, and raw frames that a
// client library would refuse to send (malformed frames, floods).
#pragma once

#include <nghttp2/nghttp2.h>

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pelquin::testing {

struct Http2Response {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;
  bool ended = false;       // the stream has closed
  uint32_t error_code = 0;  // the code it closed with (a reset's), 0 when it ended normally
  std::chrono::steady_clock::time_point ended_at;

  std::string Header(const std::string& name) const;
};

class Http2Client {
 public:
  // Connects to 127.0.0.1:port offering only "h2"; `initial_window` is the
  // stream window the client grants (small to hold an answer mid-way).
  explicit Http2Client(uint16_t port, uint32_t initial_window = 65535);
  ~Http2Client();
  Http2Client(const Http2Client&) = delete;
  Http2Client& operator=(const Http2Client&) = delete;

  // Whether the server chose h2; error() says why not.
  bool connected() const { return session_ != nullptr; }
  const std::string& error() const { return error_; }

  // Starts a GET with `fields` (names in lower case) besides the
  // pseudo-headers; the stream's id.
  int32_t Get(const std::string& path,
              const std::vector<std::pair<std::string, std::string>>& fields = {});
  // Starts a POST that sends `body`, then `filler` bytes of "a"; with
  // `finish` false the stream stays open after them, an upload that never
  // ends. `declared` goes out as the content-length when set.
  int32_t Post(const std::string& path, std::string body, bool finish,
               std::optional<uint64_t> declared = std::nullopt, uint64_t filler = 0);
  // Resets a stream (CANCEL).
  void Reset(int32_t stream_id);
  // Bytes sent as they are after what the session has queued. From then
  // on the client's session is out of step with the connection: what
  // comes back is only scanned for the server's GOAWAY.
  void SendRaw(std::string bytes);

  // Runs the connection until `done` holds; false when the time ran out first.
  bool RunUntil(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Runs the connection until the server ends it; false when it did not within the time.
  bool RunUntilClosed(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  const Http2Response& response(int32_t stream_id) { return responses_[stream_id]; }
  bool closed() const { return closed_; }
  std::optional<uint32_t> goaway_error() const { return goaway_error_; }

 private:
  void Flush();
  void ReadMore();
  void ScanRaw();
  static int OnHeader(nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name,
                      size_t name_length, const uint8_t* value, size_t value_length, uint8_t,
                      void* user_data);
  static int OnData(nghttp2_session*, uint8_t, int32_t stream_id, const uint8_t* data,
                    size_t length, void* user_data);
  static int OnFrameRecv(nghttp2_session*, const nghttp2_frame* frame, void* user_data);
  static int OnStreamClose(nghttp2_session*, int32_t stream_id, uint32_t error_code,
                           void* user_data);
  struct Upload {
    std::string body;
    uint64_t filler = 0;
    size_t sent = 0;
    bool finish = false;
  };
  static ssize_t ReadUpload(nghttp2_session*, int32_t, uint8_t* buffer, size_t length,
                            uint32_t* flags, nghttp2_data_source* source, void*);

  boost::asio::io_context ioc_;
  boost::asio::ssl::context tls_{boost::asio::ssl::context::tls_client};
  boost::asio::ssl::stream<boost::asio::ip::tcp::socket> stream_{ioc_, tls_};
  nghttp2_session* session_ = nullptr;
  std::string error_;
  std::map<int32_t, Http2Response> responses_;
  std::vector<std::unique_ptr<Upload>> uploads_;
  std::array<uint8_t, 16 * 1024> read_buffer_{};
  std::string writing_;
  std::string raw_;
  bool raw_mode_ = false;
  std::string raw_received_;  // frames not yet scanned, in raw mode
  bool write_pending_ = false;
  bool read_pending_ = false;
  bool closed_ = false;
  std::optional<uint32_t> goaway_error_;
};

// One HTTP/2 frame as bytes: the 9-byte header, then `payload`.
std::string Http2Frame(uint8_t type, uint8_t flags, uint32_t stream_id, const std::string& payload);

}  // namespace pelquin::testing
