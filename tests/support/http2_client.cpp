#include "support/http2_client.h"

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <cctype>
#include <cstring>
#include <string_view>

namespace pelquin::testing {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// The comparison is exact, so ask in lower case, as HTTP/2 sends field names. The first of several
// equal names wins, and an absent field looks the same as an empty one. The status is not found
// here, because OnHeader keeps it apart.
std::string Http2Response::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return "";
}

// Writes the nine-byte frame head, big-endian, before the payload: three bytes of length, type,
// flags, four bytes of stream id. A payload of 300 bytes gives the length 00 01 2C. Nothing is
// checked against the protocol, so malformed frames can be built for SendRaw; only the low 24 bits
// of the length are kept.
std::string Http2Frame(uint8_t type, uint8_t flags, uint32_t stream_id,
                       const std::string& payload) {
  std::string frame;
  const size_t length = payload.size();
  frame.push_back(static_cast<char>((length >> 16) & 0xFF));
  frame.push_back(static_cast<char>((length >> 8) & 0xFF));
  frame.push_back(static_cast<char>(length & 0xFF));
  frame.push_back(static_cast<char>(type));
  frame.push_back(static_cast<char>(flags));
  for (int shift = 24; shift >= 0; shift -= 8) {
    frame.push_back(static_cast<char>((stream_id >> shift) & 0xFF));
  }
  return frame + payload;
}

Http2Client::Http2Client(uint16_t port, uint32_t initial_window) {
  tls_.set_verify_mode(asio::ssl::verify_none);
  boost::system::error_code ec;
  stream_.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
  if (ec) {
    error_ = "connect: " + ec.message();
    return;
  }
  // ALPN wants each protocol name preceded by its length, here 2. The list travels in the client's
  // first handshake message, so it must be set before handshake().
  static const unsigned char kH2[] = {2, 'h', '2'};
  SSL_set_alpn_protos(stream_.native_handle(), kH2, sizeof kH2);
  stream_.handshake(asio::ssl::stream_base::client, ec);
  if (ec) {
    error_ = "handshake: " + ec.message();
    return;
  }
  const unsigned char* chosen = nullptr;
  unsigned int chosen_length = 0;
  SSL_get0_alpn_selected(stream_.native_handle(), &chosen, &chosen_length);
  // A server that picks no protocol leaves the length 0, which gives an empty string and ends here
  // too.
  if (std::string(reinterpret_cast<const char*>(chosen), chosen_length) != "h2") {
    error_ = "the server did not choose h2";
    return;
  }
  nghttp2_session_callbacks* callbacks = nullptr;
  nghttp2_session_callbacks_new(&callbacks);
  nghttp2_session_callbacks_set_on_header_callback(callbacks, &OnHeader);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, &OnData);
  nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, &OnFrameRecv);
  nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &OnStreamClose);
  // Heads as long as a page may send (a photo in the query).
  nghttp2_option* option = nullptr;
  nghttp2_option_new(&option);
  nghttp2_option_set_max_send_header_block_length(option, 2 * 1024 * 1024);
  // The callbacks get this object back through the `this` passed here, so the client must stay at
  // one address while the session lives.
  nghttp2_session_client_new2(&session_, callbacks, this, option);
  nghttp2_option_del(option);
  nghttp2_session_callbacks_del(callbacks);
  const nghttp2_settings_entry settings[] = {
      {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, 100},
      {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, initial_window},
  };
  // Only queued: the first Flush sends it behind the connection preface. The window given applies
  // to each stream; the window of the whole connection keeps its protocol default of 65535 bytes.
  nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, std::size(settings));
}

Http2Client::~Http2Client() {
  if (session_ != nullptr) nghttp2_session_del(session_);
}

// Returns the stream id (1, 3, 5 and so on) or a negative nghttp2 error. Needs the session, so the
// constructor must have succeeded.
int32_t Http2Client::Get(const std::string& path,
                         const std::vector<std::pair<std::string, std::string>>& fields) {
  // Holds pointers, not copies: name and value must outlive the submit call, which is why the
  // fixed values below are named locals. nghttp2 makes its own copies when submitting.
  auto nv = [](std::string_view name, const std::string& value) {
    return nghttp2_nv{reinterpret_cast<uint8_t*>(const_cast<char*>(name.data())),
                      reinterpret_cast<uint8_t*>(const_cast<char*>(value.data())),
                      name.size(), value.size(), NGHTTP2_NV_FLAG_NONE};
  };
  const std::string method = "GET", scheme = "https", authority = "localhost";
  std::vector<nghttp2_nv> headers = {nv(":method", method), nv(":scheme", scheme),
                                     nv(":authority", authority), nv(":path", path)};
  for (const auto& [name, value] : fields) headers.push_back(nv(name, value));
  int32_t id = nghttp2_submit_request(session_, nullptr, headers.data(), headers.size(), nullptr,
                                      nullptr);
  // Makes the entry at once, so that a test finds an unfinished response even if the server never
  // answers.
  if (id > 0) responses_[id];
  return id;
}

// `declared` is sent as content-length as it stands, even if it disagrees with the bytes that
// follow. `filler` adds that many generated bytes after the body without holding them in memory,
// and `finish` false leaves the stream open after them.
int32_t Http2Client::Post(const std::string& path, std::string body, bool finish,
                          std::optional<uint64_t> declared, uint64_t filler) {
  auto nv = [](const char* name, const std::string& value) {
    return nghttp2_nv{reinterpret_cast<uint8_t*>(const_cast<char*>(name)),
                      reinterpret_cast<uint8_t*>(const_cast<char*>(value.data())),
                      std::strlen(name), value.size(), NGHTTP2_NV_FLAG_NONE};
  };
  const std::string method = "POST", scheme = "https", authority = "localhost";
  const std::string type = "application/x-www-form-urlencoded";
  const std::string length = declared ? std::to_string(*declared) : "";
  std::vector<nghttp2_nv> headers = {nv(":method", method), nv(":scheme", scheme),
                                     nv(":authority", authority), nv(":path", path),
                                     nv("content-type", type)};
  if (declared) headers.push_back(nv("content-length", length));
  auto upload = std::make_unique<Upload>();
  upload->body = std::move(body);
  upload->filler = filler;
  upload->finish = finish;
  nghttp2_data_provider provider{};
  provider.source.ptr = upload.get();
  provider.read_callback = &ReadUpload;
  int32_t id = nghttp2_submit_request(session_, nullptr, headers.data(), headers.size(), &provider,
                                      nullptr);
  if (id > 0) responses_[id];
  // nghttp2 keeps only the raw pointer and reads from it during later flushes. Ownership stays
  // here, and the separate allocation keeps the address fixed while the list grows.
  uploads_.push_back(std::move(upload));
  return id;
}

// Called by nghttp2 whenever it has room for a DATA frame. With a body of 5, a filler of 10 and a
// large buffer, the first call returns 5 and the second 10, with the end flag if `finish` is set;
// otherwise a third call defers.
ssize_t Http2Client::ReadUpload(nghttp2_session*, int32_t, uint8_t* buffer, size_t length,
                                uint32_t* flags, nghttp2_data_source* source, void*) {
  Upload& upload = *static_cast<Upload*>(source->ptr);
  size_t n = std::min(length, upload.body.size() - upload.sent);
  std::memcpy(buffer, upload.body.data() + upload.sent, n);
  upload.sent += n;
  if (n == 0 && upload.filler > 0) {
    n = static_cast<size_t>(std::min<uint64_t>(length, upload.filler));
    std::memset(buffer, 'a', n);
    upload.filler -= n;
  }
  if (upload.sent < upload.body.size() || upload.filler > 0) return static_cast<ssize_t>(n);
  if (upload.finish) {
    *flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(n);
  }
  // All sent and the upload goes on: the stream stays open.
  return n > 0 ? static_cast<ssize_t>(n) : NGHTTP2_ERR_DEFERRED;
}

// Once the frame has gone out, OnStreamClose marks the response ended with the error code
// NGHTTP2_CANCEL.
void Http2Client::Reset(int32_t stream_id) {
  nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, stream_id, NGHTTP2_CANCEL);
}

// The bytes follow whatever nghttp2 has queued. From here on received data goes to ScanRaw and no
// longer to nghttp2, for the rest of the connection, so responses_ stops filling.
void Http2Client::SendRaw(std::string bytes) {
  raw_ += bytes;
  raw_mode_ = true;
}

// Walks whole frames and leaves a partial one for the next read. Only GOAWAY matters: its payload
// starts at byte 9 with the last stream id, so the error code is in bytes 13 to 16.
void Http2Client::ScanRaw() {
  while (raw_received_.size() >= 9) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(raw_received_[i]); };
    const size_t length = (size_t{byte(0)} << 16) | (size_t{byte(1)} << 8) | byte(2);
    if (raw_received_.size() < 9 + length) return;
    if (byte(3) == NGHTTP2_GOAWAY && length >= 8) {
      goaway_error_ = (uint32_t{byte(13)} << 24) | (uint32_t{byte(14)} << 16) |
                      (uint32_t{byte(15)} << 8) | byte(16);
    }
    raw_received_.erase(0, 9 + length);
  }
}

void Http2Client::Flush() {
  // One write at a time: writing_ must not change while async_write uses it. Anything queued
  // meanwhile goes out when the handler calls Flush again.
  if (write_pending_ || closed_ || session_ == nullptr) return;
  for (;;) {
    const uint8_t* data = nullptr;
    ssize_t n = nghttp2_session_mem_send(session_, &data);
    if (n <= 0) break;
    // The pointer from nghttp2 is good only until the next call, hence the copy.
    writing_.append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
  }
  writing_ += raw_;
  raw_.clear();
  if (writing_.empty()) return;
  write_pending_ = true;
  asio::async_write(stream_, asio::buffer(writing_),
                    [this](boost::system::error_code ec, std::size_t) {
                      write_pending_ = false;
                      writing_.clear();
                      if (ec) {
                        closed_ = true;
                        return;
                      }
                      Flush();
                    });
}

void Http2Client::ReadMore() {
  if (read_pending_ || closed_ || session_ == nullptr) return;
  read_pending_ = true;
  stream_.async_read_some(asio::buffer(read_buffer_),
                          [this](boost::system::error_code ec, std::size_t n) {
                            read_pending_ = false;
                            if (ec) {
                              // Reached at a plain end of the connection as well as on an error.
                              closed_ = true;
                              return;
                            }
                            if (raw_mode_) {
                              raw_received_.append(
                                  reinterpret_cast<const char*>(read_buffer_.data()), n);
                              ScanRaw();
                              return ReadMore();
                            }
                            if (nghttp2_session_mem_recv(session_, read_buffer_.data(), n) < 0) {
                              closed_ = true;
                              return;
                            }
                            // Parsing can queue replies, such as acknowledgements and window
                            // updates, and can open the window for a stalled upload.
                            Flush();
                            ReadMore();
                          });
}

namespace {
constexpr std::chrono::milliseconds kTurn(20);
}  // namespace

// Returns whether `done` held. It is asked before any handler runs, so a condition that already
// holds returns without waiting for the network. The read left pending at return carries over to
// the next call.
bool Http2Client::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  if (session_ == nullptr) return false;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  ioc_.restart();
  Flush();
  ReadMore();
  while (!done()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // A stopped context has no operation left. After a close nothing more can arrive, so `done`
    // gets its last say without waiting for the deadline.
    if (ioc_.stopped()) {
      if (closed_) return done();
      ioc_.restart();
    }
    // Short turns, so that a condition on something outside the connection
    // (the stand-ins' log, say) is looked at again soon.
    ioc_.run_one_for(std::min<std::chrono::steady_clock::duration>(deadline - now, kTurn));
  }
  return true;
}

bool Http2Client::RunUntilClosed(std::chrono::milliseconds timeout) {
  return RunUntil([this] { return closed_; }, timeout);
}

int Http2Client::OnHeader(nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name,
                          size_t name_length, const uint8_t* value, size_t value_length, uint8_t,
                          void* user_data) {
  auto& self = *static_cast<Http2Client*>(user_data);
  Http2Response& response = self.responses_[frame->hd.stream_id];
  std::string key(reinterpret_cast<const char*>(name), name_length);
  std::string text(reinterpret_cast<const char*>(value), value_length);
  if (key == ":status") {
    response.status = std::atoi(text.c_str());
  } else {
    // Trailers land in the same list as the header fields.
    response.headers.emplace_back(std::move(key), std::move(text));
  }
  return 0;
}

int Http2Client::OnData(nghttp2_session*, uint8_t, int32_t stream_id, const uint8_t* data,
                        size_t length, void* user_data) {
  auto& self = *static_cast<Http2Client*>(user_data);
  self.responses_[stream_id].body.append(reinterpret_cast<const char*>(data), length);
  return 0;
}

int Http2Client::OnFrameRecv(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
  auto& self = *static_cast<Http2Client*>(user_data);
  if (frame->hd.type == NGHTTP2_GOAWAY) self.goaway_error_ = frame->goaway.error_code;
  return 0;
}

// Ended does not mean succeeded: error_code is 0 only for an orderly close. A connection that
// drops does not come through here, so its open responses stay unended.
int Http2Client::OnStreamClose(nghttp2_session*, int32_t stream_id, uint32_t error_code,
                               void* user_data) {
  auto& self = *static_cast<Http2Client*>(user_data);
  Http2Response& response = self.responses_[stream_id];
  response.ended = true;
  response.error_code = error_code;
  response.ended_at = std::chrono::steady_clock::now();
  return 0;
}

}  // namespace pelquin::testing
