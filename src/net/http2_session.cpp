// One HTTP/2 connection: nghttp2's server session turns the frames read
// from the TLS stream into requests for the core's hooks, and their answers
// (the same answer rule as HTTP/1.1) into frames. All of the session's
// state lives on the connection's strand; a handler answering from a worker
// posts its answer there. A handler that runs long holds only its stream.
#include "net/http2_session.h"

#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "net/asio_status.h"
#include "net/h2_long_field_guard.h"
#include "net/http_response.h"
#include "net/session_parts.h"
#include "net/shared_budget.h"

namespace pelquin::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// What one connection may hold and how fast it may ask.
constexpr uint32_t kMaxConcurrentStreams = 100;
// Uploads (photos, feature lists) flow without waiting for a window update
// at every 64 KB; the bodies are held whole anyway, up to their route's
// limit. Window updates follow what the bodies have taken of the service's
// ceiling for request bodies, not the mere arrival of the bytes.
constexpr int32_t kStreamWindow = 1024 * 1024;
constexpr int32_t kConnectionWindow = 16 * 1024 * 1024;
// Answers sent from a file at once: each holds a descriptor.
constexpr int kMaxFileBodies = 8;
// nghttp2 ends the connection at any header field over 64 KB; the
// LongFieldGuard answers such a stream alone (414 or 431), and a :path up
// to that is held to this (HTTP/1.1 takes targets up to kTargetLimit).
constexpr size_t kPathLimit = 64 * 1024;
constexpr uint32_t kMaxHeaderListSize = kPathLimit + kHeaderLimit;
// What is advertised: cookies come on top, each dropped as it comes.
constexpr uint32_t kAdvertisedHeaderListSize = kMaxHeaderListSize + kCookieLimit;
// PING, SETTINGS, PRIORITY and RST_STREAM frames a client may send within
// kControlFrameWindow; more is a flood and ends the connection.
constexpr int kControlFrameBudget = 500;
constexpr auto kControlFrameWindow = std::chrono::seconds(10);
// Acknowledgements queued for a client that does not read them.
constexpr size_t kMaxOutboundAcks = 256;
constexpr uint64_t kStreamResetBurst = 200;
constexpr uint64_t kStreamResetsPerSecond = 50;

// As HTTP/1.1: a request not complete within kIdleTimeout of its start is
// reset, and so is an answer the client takes nothing of for kWriteTimeout;
// a connection where nothing happens for kIdleTimeout and no handler works
// for ends.
constexpr auto kIdleTimeout = std::chrono::seconds(120);
constexpr auto kWriteTimeout = std::chrono::seconds(60);
constexpr auto kTimeoutCheck = std::chrono::seconds(5);
// Frames gathered into one write.
constexpr size_t kWriteBatch = 64 * 1024;
// An answer from a file is read in pieces of this size, each on a worker
// when the service gives the core one (a disk may take its time).
constexpr size_t kFilePieceSize = 64 * 1024;

// Header fields that belong to one HTTP/1.1 connection and may not appear
// in HTTP/2 (a client would treat the answer as malformed).
bool IsConnectionSpecific(std::string_view name) {
  auto equals = [&](std::string_view other) {
    if (name.size() != other.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(name[i])) != other[i]) return false;
    }
    return true;
  };
  return equals("connection") || equals("keep-alive") || equals("proxy-connection") ||
         equals("transfer-encoding") || equals("upgrade");
}

struct Stream {
  std::shared_ptr<HttpRequest> request = std::make_shared<HttpRequest>();
  std::string path;
  std::string authority;
  size_t header_bytes = 0;  // of the fields but :path and cookies
  bool path_too_long = false;
  bool head_too_large = false;
  uint64_t body_limit = kDefaultBodyLimit;
  uint64_t declared_length = 0;  // 0: not declared
  size_t cookie_bytes = 0;
  bool refused = false;     // answered before its request was complete
  bool dispatched = false;  // handed to the hooks
  bool owed = false;        // an answer is owed (counted in the core's outstanding)
  bool answered = false;
  bool head = false;
  Clock::time_point started = Clock::now();  // the request's first frame
  Clock::time_point progress;                // the answer's last piece taken
  // The answer's body, sent as the peer's window allows.
  std::string body;
  size_t body_sent = 0;
  std::optional<FileBody> file;
  // The file's next piece, read off the I/O thread, and what of it is sent.
  std::string file_piece;
  size_t file_piece_sent = 0;
  bool file_reading = false;  // a piece is being read; the data is deferred
  std::shared_ptr<WriteGuard> guard;
};

class Http2Session : public std::enable_shared_from_this<Http2Session> {
 public:
  Http2Session(std::shared_ptr<ServerCore> core, TlsStream&& stream)
      : core_(std::move(core)), stream_(std::move(stream)), timer_(stream_.get_executor()) {
    beast::error_code ec;
    const tcp::endpoint peer = socket().remote_endpoint(ec);
    if (!ec) client_ = peer.address().to_string();
  }

  ~Http2Session() {
    if (session_ != nullptr) nghttp2_session_del(session_);
  }

  void Run(beast::flat_buffer received) {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this(),
                                            received = std::move(received)]() mutable {
      self->Begin(std::move(received));
    });
  }

  tcp::socket& socket() { return beast::get_lowest_layer(stream_).socket(); }

  // Only while no thread runs the io_context.
  void ForceClose() {
    timer_.cancel();
    beast::error_code ec;
    beast::get_lowest_layer(stream_).socket().close(ec);
  }

 private:
  void Begin(beast::flat_buffer received) {
    beast::get_lowest_layer(stream_).expires_never();  // the handshake's deadline
    if (!MakeSession()) return Close();
    last_activity_ = Clock::now();
    WatchTimeouts();
    if (received.size() > 0 && !Receive(static_cast<const uint8_t*>(received.data().data()),
                                        received.size())) {
      return;
    }
    Flush();
    DoRead();
  }

  bool MakeSession() {
    nghttp2_session_callbacks* callbacks = nullptr;
    if (nghttp2_session_callbacks_new(&callbacks) != 0) return false;
    nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, &OnBeginHeaders);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, &OnHeader);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, &OnFrameRecv);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, &OnDataChunk);
    nghttp2_session_callbacks_set_on_frame_send_callback(callbacks, &OnFrameSend);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &OnStreamClose);
    nghttp2_option* option = nullptr;
    if (nghttp2_option_new(&option) != 0) {
      nghttp2_session_callbacks_del(callbacks);
      return false;
    }
    nghttp2_option_set_max_outbound_ack(option, kMaxOutboundAcks);
    nghttp2_option_set_max_settings(option, 32);
    nghttp2_option_set_stream_reset_rate_limit(option, kStreamResetBurst, kStreamResetsPerSecond);
    nghttp2_option_set_no_auto_window_update(option, 1);
    int rv = nghttp2_session_server_new2(&session_, callbacks, this, option);
    nghttp2_option_del(option);
    nghttp2_session_callbacks_del(callbacks);
    if (rv != 0) return false;

    const nghttp2_settings_entry settings[] = {
        {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, kMaxConcurrentStreams},
        {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, static_cast<uint32_t>(kStreamWindow)},
        {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, kAdvertisedHeaderListSize},
        {NGHTTP2_SETTINGS_ENABLE_PUSH, 0},
    };
    if (nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, std::size(settings)) != 0) {
      return false;
    }
    return nghttp2_session_set_local_window_size(session_, NGHTTP2_FLAG_NONE, 0,
                                                 kConnectionWindow) == 0;
  }

  // ---- reading ----

  void DoRead() {
    if (closed_ || reading_ || !nghttp2_session_want_read(session_)) return;
    reading_ = true;
    stream_.async_read_some(asio::buffer(read_buffer_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              self->reading_ = false;
                              if (ec) return self->Close();
                              self->last_activity_ = Clock::now();
                              if (!self->Receive(self->read_buffer_.data(), n)) return;
                              self->Flush();
                              self->DoRead();
                            });
  }

  // Feeds bytes to nghttp2; false when the connection has ended.
  bool Receive(const uint8_t* data, size_t size) {
    std::vector<std::pair<int32_t, int>> refused;
    filtered_.clear();
    long_fields_.Filter(data, size, &filtered_, &refused);
    for (const auto& [stream_id, status] : refused) long_field_streams_[stream_id] = status;
    dispatching_thread_ = std::this_thread::get_id();
    ssize_t used = nghttp2_session_mem_recv(
        session_, reinterpret_cast<const uint8_t*>(filtered_.data()), filtered_.size());
    if (filtered_.capacity() > 64 * 1024) std::string().swap(filtered_);
    // Each block went to nghttp2 whole: its stream has been told already
    // (or was never opened).
    long_field_streams_.clear();
    dispatching_thread_ = std::thread::id();
    if (used < 0) {
      // A broken preface, a flood of frames that each want an
      // acknowledgement, a callback failure: the connection ends, with a
      // GOAWAY that tells the client why where the session can still send.
      nghttp2_session_terminate_session(
          session_, used == NGHTTP2_ERR_FLOODED ? NGHTTP2_ENHANCE_YOUR_CALM : NGHTTP2_PROTOCOL_ERROR);
      ending_ = true;
      Flush();
      return false;
    }
    return !closed_;
  }

  // ---- writing ----

  void Flush() {
    if (closed_ || writing_) return;
    while (write_buffer_.size() < kWriteBatch) {
      const uint8_t* data = nullptr;
      ssize_t n = nghttp2_session_mem_send(session_, &data);
      if (n < 0) return Close();
      if (n == 0) break;
      write_buffer_.append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
    }
    if (write_buffer_.empty()) {
      if (ending_ || (!nghttp2_session_want_read(session_) &&
                      !nghttp2_session_want_write(session_))) {
        Shutdown();
      }
      return;
    }
    writing_ = true;
    write_started_ = Clock::now();
    asio::async_write(stream_, asio::buffer(write_buffer_),
                      [self = shared_from_this()](beast::error_code ec, std::size_t) {
                        self->OnWritten(ec);
                      });
  }

  void OnWritten(beast::error_code ec) {
    writing_ = false;
    write_buffer_.clear();
    last_activity_ = Clock::now();
    // Answers whose last frame was in this write have reached the connection.
    std::vector<std::shared_ptr<WriteGuard>> finished = std::move(sent_with_write_);
    sent_with_write_.clear();
    for (auto& guard : finished) {
      guard->Done(ec ? StatusFromError(ec, "write") : platform::Status::Ok());
      core_->outstanding.fetch_sub(1);
    }
    if (ec) return Close();
    Flush();
    DoRead();  // reading may have waited for nghttp2 to want it again
  }

  // ---- requests ----

  Stream* Find(int32_t stream_id) {
    auto it = streams_.find(stream_id);
    return it == streams_.end() ? nullptr : it->second.get();
  }

  // The request's head is complete: its target and body limit are known.
  void OnRequestHead(int32_t stream_id, Stream& stream) {
    HttpRequest& request = *stream.request;
    request.target = OriginForm(stream.path);
    if (!stream.authority.empty() && request.Header("host").empty()) {
      request.headers.emplace_back("host", stream.authority);
    }
    stream.head = request.method == "HEAD";
    // A field too long for the header decoder was put in place: only this
    // stream fails.
    if (auto it = long_field_streams_.find(stream_id); it != long_field_streams_.end()) {
      const int status = it->second;
      long_field_streams_.erase(it);
      return Refuse(stream_id, stream, status,
                    status == 414 ? "URI Too Long" : "Request Header Fields Too Large");
    }
    if (stream.path_too_long) return Refuse(stream_id, stream, 414, "URI Too Long");
    if (stream.head_too_large) return Refuse(stream_id, stream, 431, "Request Header Fields Too Large");
    request.client = client_;
    // The body is counted in the service's budget for bodies as it comes,
    // as its holder's share of it.
    request.body_bytes.SetHolder(BudgetHolder(request));
    stream.body_limit = core_->BodyLimit(request.method, request.target);
    const std::string declared = request.Header("content-length");
    if (declared.empty()) return;
    const uint64_t length = std::strtoull(declared.c_str(), nullptr, 10);
    if (length > stream.body_limit) return Refuse(stream_id, stream, 413, "Request Entity Too Large");
    stream.declared_length = length;
  }

  void Dispatch(int32_t stream_id, Stream& stream) {
    if (stream.dispatched) return;
    stream.dispatched = true;
    stream.owed = true;
    core_->outstanding.fetch_add(1);
    core_->hooks.handle(stream.request, MakeResponder(stream_id));
  }

  // Answers at once, while the request may still be coming; what else
  // arrives for it is dropped.
  void Refuse(int32_t stream_id, Stream& stream, int status, const char* text) {
    stream.refused = true;
    std::string().swap(stream.request->body);
    stream.request->body_bytes.Release();
    stream.owed = true;
    core_->outstanding.fetch_add(1);
    Answer(stream_id, ErrorAnswer(status, text), std::make_shared<WriteGuard>(nullptr));
  }

  Responder MakeResponder(int32_t stream_id) {
    auto self = shared_from_this();
    return [self, stream_id](HttpAnswer answer, WrittenCallback written) {
      auto guard = std::make_shared<WriteGuard>(std::move(written));
      // An inline handler answers inside nghttp2's callback on the strand;
      // the frames go out when the bytes read so far are processed.
      if (self->dispatching_thread_.load() == std::this_thread::get_id()) {
        self->Answer(stream_id, std::move(answer), std::move(guard));
        return;
      }
      std::lock_guard<std::mutex> lock(self->core_->gate_mutex);
      if (!self->core_->open) return;
      asio::post(self->stream_.get_executor(),
                 [self, stream_id, answer = std::move(answer), guard]() mutable {
                   self->Answer(stream_id, std::move(answer), std::move(guard));
                   self->Flush();
                 });
    };
  }

  // ---- answers ----

  void Answer(int32_t stream_id, HttpAnswer answer, std::shared_ptr<WriteGuard> guard) {
    Stream* stream = closed_ ? nullptr : Find(stream_id);
    if (stream == nullptr) {  // reset by the client, or the connection is gone
      guard->Done(platform::Status::Closed("stream closed"));
      return;
    }
    if (stream->answered) {
      guard->Done(platform::Status::Invalid("answer already sent"));
      return;
    }
    stream->answered = true;
    stream->guard = std::move(guard);
    // Each answer sent from a file holds a descriptor: a connection may
    // hold a few; more are turned away, their file closed at once.
    if (answer.file_body && open_files_ >= kMaxFileBodies) {
      answer = ErrorAnswer(503, "Service Unavailable");
      answer.SetHeader("Retry-After", "1");
    }
    stream->progress = Clock::now();
    const ResponsePlan plan = PlanResponse(answer, stream->head);

    // nghttp2 copies names and values as the answer is submitted: they are
    // gathered in the session's own buffers, kept from one answer to the
    // next. Names go out lower-case; fields that belong to one HTTP/1.1
    // connection are left out.
    header_text_.clear();
    header_spans_.clear();
    auto add = [this](std::string_view name, std::string_view value, bool lower) {
      const size_t name_at = header_text_.size();
      header_text_.append(name);
      if (lower) {
        for (size_t i = name_at; i < header_text_.size(); ++i) {
          const auto c = static_cast<unsigned char>(header_text_[i]);
          header_text_[i] = static_cast<char>(std::tolower(c));
        }
      }
      header_text_.append(value);
      header_spans_.push_back({name_at, name.size(), value.size()});
    };
    char status[12];
    const auto status_end = std::to_chars(status, status + sizeof status, answer.status).ptr;
    add(":status", std::string_view(status, static_cast<size_t>(status_end - status)), false);
    ForEachResponseField(answer, plan, CurrentHttpDate(),
                         [&add](std::string_view name, std::string_view value) {
                           if (!IsConnectionSpecific(name)) add(name, value, true);
                         });
    headers_.clear();
    for (const HeaderSpan& span : header_spans_) {
      auto* name = reinterpret_cast<uint8_t*>(header_text_.data() + span.at);
      headers_.push_back({name, name + span.name_length, span.name_length, span.value_length,
                          NGHTTP2_NV_FLAG_NONE});
    }
    nghttp2_data_provider provider{};
    provider.source.ptr = stream;
    provider.read_callback = &ReadBody;
    bool has_body = false;
    if (plan.body == BodyToWrite::kWhole && !answer.body.empty()) {
      stream->body = std::move(answer.body);
      has_body = true;
    } else if (plan.body == BodyToWrite::kFromFile && answer.file_body->length > 0) {
      stream->file = std::move(answer.file_body);
      ++open_files_;
      has_body = true;
    }
    if (nghttp2_submit_response(session_, stream_id, headers_.data(), headers_.size(),
                                has_body ? &provider : nullptr) != 0) {
      nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, stream_id, NGHTTP2_INTERNAL_ERROR);
    }
  }

  // ---- the end ----

  // Gracefully: the TLS close, then the socket.
  void Shutdown() {
    if (closed_) return;
    EndStreams();
    closed_ = true;
    timer_.cancel();
    beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(5));
    stream_.async_shutdown([self = shared_from_this()](beast::error_code) {
      beast::error_code ec;
      beast::get_lowest_layer(self->stream_).socket().close(ec);
    });
  }

  void Close() {
    if (closed_) return;
    EndStreams();
    closed_ = true;
    timer_.cancel();
    beast::error_code ec;
    beast::get_lowest_layer(stream_).socket().close(ec);
  }

  // Every handler still working learns its caller has gone; every answer
  // owed is settled.
  void EndStreams() {
    for (auto& [id, stream] : streams_) Forget(*stream);
    streams_.clear();
    for (auto& guard : sent_with_write_) {
      guard->Done(platform::Status::Closed("connection closed"));
      core_->outstanding.fetch_sub(1);
    }
    sent_with_write_.clear();
  }

  void Forget(Stream& stream) {
    CloseFile(stream);
    stream.request->caller->MarkGone();
    if (!stream.owed) return;
    // An answer that was owed and did not go out whole.
    if (stream.guard) stream.guard->Done(platform::Status::Closed("stream closed"));
    core_->outstanding.fetch_sub(1);
  }

  void CloseFile(Stream& stream) {
    if (!stream.file) return;
    stream.file.reset();
    --open_files_;
  }

  // A client that stops taking what is written ends after kWriteTimeout; a
  // request that does not come whole, or an answer it does not take, is
  // reset (and what it holds freed); a connection where nothing happens
  // and no handler works ends after kIdleTimeout.
  void WatchTimeouts() {
    timer_.expires_after(kTimeoutCheck);
    timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec || self->closed_) return;
      const auto now = Clock::now();
      if (self->writing_ && now - self->write_started_ > kWriteTimeout) return self->Close();
      bool handler_working = false;
      for (auto& [id, stream] : self->streams_) {
        const bool request_whole = stream->dispatched || stream->refused;
        if (stream->answered) {
          if (now - stream->progress > kWriteTimeout) self->ResetStream(id);
        } else if (!request_whole) {
          if (now - stream->started > kIdleTimeout) self->ResetStream(id);
        } else {
          handler_working = true;
        }
      }
      if (!self->writing_ && !handler_working && now - self->last_activity_ > kIdleTimeout) {
        return self->Close();
      }
      self->Flush();
      self->WatchTimeouts();
    });
  }

  void ResetStream(int32_t stream_id) {
    nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, stream_id, NGHTTP2_CANCEL);
  }

  // A client may not flood the connection with frames that cost the server
  // work but carry no request.
  void CountControlFrame() {
    const auto now = Clock::now();
    if (now - control_window_start_ > kControlFrameWindow) {
      control_window_start_ = now;
      control_frames_ = 0;
    }
    if (++control_frames_ > kControlFrameBudget) {
      nghttp2_session_terminate_session(session_, NGHTTP2_ENHANCE_YOUR_CALM);
      ending_ = true;
    }
  }

  // ---- nghttp2 callbacks ----

  static Http2Session& Of(void* user_data) { return *static_cast<Http2Session*>(user_data); }

  static int OnBeginHeaders(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
    if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST) {
      Of(user_data).streams_[frame->hd.stream_id] = std::make_unique<Stream>();
    }
    return 0;
  }

  static int OnHeader(nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name,
                      size_t name_length, const uint8_t* value, size_t value_length, uint8_t,
                      void* user_data) {
    Stream* stream = Of(user_data).Find(frame->hd.stream_id);
    if (stream == nullptr || frame->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;  // trailers
    std::string_view key(reinterpret_cast<const char*>(name), name_length);
    if (key == "cookie") {  // dropped, with room of its own (see kCookieLimit)
      stream->cookie_bytes += name_length + value_length + 32;
      if (stream->cookie_bytes > kCookieLimit) stream->head_too_large = true;
      return 0;
    }
    if (key == ":path") {
      if (value_length > kPathLimit) {
        stream->path_too_long = true;
        return 0;
      }
    } else {
      stream->header_bytes += name_length + value_length + 32;
    }
    if (stream->header_bytes > kHeaderLimit) {
      stream->head_too_large = true;
      return 0;
    }
    std::string text(reinterpret_cast<const char*>(value), value_length);
    if (key == ":method") {
      stream->request->method = std::move(text);
    } else if (key == ":path") {
      stream->path = std::move(text);
    } else if (key == ":authority") {
      stream->authority = std::move(text);
    } else if (!key.empty() && key[0] != ':') {
      stream->request->headers.emplace_back(std::string(key), std::move(text));
    }
    return 0;
  }

  static int OnFrameRecv(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
    Http2Session& self = Of(user_data);
    const bool ack = (frame->hd.flags & NGHTTP2_FLAG_ACK) != 0;
    switch (frame->hd.type) {
      case NGHTTP2_PING:
      case NGHTTP2_SETTINGS:
        if (!ack) self.CountControlFrame();
        return 0;
      case NGHTTP2_PRIORITY:
      case NGHTTP2_RST_STREAM:
        self.CountControlFrame();
        return 0;
      case NGHTTP2_HEADERS:
      case NGHTTP2_DATA:
        break;
      default:
        return 0;
    }
    Stream* stream = self.Find(frame->hd.stream_id);
    if (stream == nullptr) return 0;
    if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST) {
      self.OnRequestHead(frame->hd.stream_id, *stream);
    }
    if ((frame->hd.flags & NGHTTP2_FLAG_END_STREAM) && !stream->refused) {
      self.Dispatch(frame->hd.stream_id, *stream);
    }
    return 0;
  }

  // A body's bytes are taken (and the client's window opened again for
  // them) once they are counted in the service's ceiling; bytes of a
  // refused request are dropped as they come.
  static int OnDataChunk(nghttp2_session* session, uint8_t, int32_t stream_id,
                         const uint8_t* data, size_t length, void* user_data) {
    Http2Session& self = Of(user_data);
    nghttp2_session_consume(session, stream_id, length);
    Stream* stream = self.Find(stream_id);
    if (stream == nullptr || stream->refused || stream->dispatched) return 0;
    HttpRequest& request = *stream->request;
    if (request.body.size() + length > stream->body_limit) {
      self.Refuse(stream_id, *stream, 413, "Request Entity Too Large");
      return 0;
    }
    // The body grows as a string does (doubling), counted before it does.
    std::string& body = request.body;
    const size_t needed = body.size() + length;
    const size_t doubled = std::min<size_t>(
        2 * body.capacity(),
        stream->declared_length >= needed ? stream->declared_length : stream->body_limit);
    const size_t capacity =
        needed <= body.capacity() ? body.capacity() : std::max(needed, doubled);
    if (!request.body_bytes.GrowTo(capacity)) {
      self.Refuse(stream_id, *stream, 503, "Service Unavailable");
      return 0;
    }
    body.reserve(capacity);
    body.append(reinterpret_cast<const char*>(data), length);
    return 0;
  }

  static int OnFrameSend(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
    if (!(frame->hd.flags & NGHTTP2_FLAG_END_STREAM)) return 0;
    Http2Session& self = Of(user_data);
    Stream* stream = self.Find(frame->hd.stream_id);
    if (stream == nullptr || !stream->answered || !stream->guard) return 0;
    // The answer's last frame is in the write being gathered: it is
    // settled when that write completes.
    self.sent_with_write_.push_back(std::move(stream->guard));
    stream->owed = false;
    return 0;
  }

  static int OnStreamClose(nghttp2_session*, int32_t stream_id, uint32_t, void* user_data) {
    Http2Session& self = Of(user_data);
    auto it = self.streams_.find(stream_id);
    if (it == self.streams_.end()) return 0;
    self.Forget(*it->second);
    self.streams_.erase(it);
    return 0;
  }

  static ssize_t ReadBody(nghttp2_session*, int32_t stream_id, uint8_t* buffer, size_t length,
                          uint32_t* flags, nghttp2_data_source* source, void* user_data) {
    Stream& stream = *static_cast<Stream*>(source->ptr);
    stream.progress = Clock::now();
    if (stream.file) return Of(user_data).ReadFileBody(stream_id, stream, buffer, length, flags);
    const size_t n = std::min(length, stream.body.size() - stream.body_sent);
    std::memcpy(buffer, stream.body.data() + stream.body_sent, n);
    stream.body_sent += n;
    if (stream.body_sent == stream.body.size()) *flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(n);
  }

  // Frames of a file's answer come from the piece read last; when it is
  // used up the stream waits (deferred) while the next is read, so no file
  // read runs on the I/O thread.
  ssize_t ReadFileBody(int32_t stream_id, Stream& stream, uint8_t* buffer, size_t length,
                       uint32_t* flags) {
    if (stream.file_piece_sent == stream.file_piece.size()) {
      if (stream.file_reading) return NGHTTP2_ERR_DEFERRED;
      if (!core_->hooks.run_blocking) {
        // No workers (a core used alone): the piece is read here.
        std::string piece;
        if (!ReadFilePiece(*stream.file, &piece)) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
        TakePiece(stream, std::move(piece));
      } else {
        StartPieceRead(stream_id, stream);
        return NGHTTP2_ERR_DEFERRED;
      }
    }
    const size_t n = std::min(length, stream.file_piece.size() - stream.file_piece_sent);
    std::memcpy(buffer, stream.file_piece.data() + stream.file_piece_sent, n);
    stream.file_piece_sent += n;
    if (stream.file_piece_sent == stream.file_piece.size() && stream.file->length == 0) {
      *flags |= NGHTTP2_DATA_FLAG_EOF;
      CloseFile(stream);  // all read: the descriptor goes now
    }
    return static_cast<ssize_t>(n);
  }

  // The next piece of `file`; false when it cannot be read whole (a file
  // shorter than announced: the stream is reset, never answered wrongly).
  static bool ReadFilePiece(const FileBody& file, std::string* piece) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(file.length, kFilePieceSize));
    platform::Status s = file.file->Read(file.offset, want, piece);
    return s.ok() && piece->size() == want;
  }

  static void TakePiece(Stream& stream, std::string piece) {
    stream.file->offset += piece.size();
    stream.file->length -= piece.size();
    stream.file_piece = std::move(piece);
    stream.file_piece_sent = 0;
  }

  void StartPieceRead(int32_t stream_id, Stream& stream) {
    stream.file_reading = true;
    core_->hooks.run_blocking([self = shared_from_this(), stream_id, file = *stream.file]() {
      auto piece = std::make_shared<std::string>();
      const bool whole = ReadFilePiece(file, piece.get());
      // After a stop the piece is dropped, as a handler's answer is.
      std::lock_guard<std::mutex> lock(self->core_->gate_mutex);
      if (!self->core_->open) return;
      asio::post(self->stream_.get_executor(), [self, stream_id, whole, piece]() {
        self->OnPieceRead(stream_id, whole, std::move(*piece));
      });
    });
  }

  void OnPieceRead(int32_t stream_id, bool whole, std::string piece) {
    Stream* stream = closed_ ? nullptr : Find(stream_id);
    if (stream == nullptr || !stream->file) return;  // reset meanwhile: nothing to send
    stream->file_reading = false;
    if (!whole) {
      CloseFile(*stream);
      nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, stream_id, NGHTTP2_INTERNAL_ERROR);
    } else {
      TakePiece(*stream, std::move(piece));
      nghttp2_session_resume_data(session_, stream_id);
    }
    Flush();
  }

  std::shared_ptr<ServerCore> core_;
  TlsStream stream_;
  std::string client_;  // the client's address
  LongFieldGuard long_fields_;
  std::string filtered_;  // the bytes read, as nghttp2 reads them
  std::map<int32_t, int> long_field_streams_;  // and the status each is answered with
  asio::steady_timer timer_;
  nghttp2_session* session_ = nullptr;
  std::map<int32_t, std::unique_ptr<Stream>> streams_;
  std::array<uint8_t, 16 * 1024> read_buffer_{};
  std::string write_buffer_;
  // The fields of the answer being submitted: their text, one after the
  // other, and where each lies in it.
  struct HeaderSpan {
    size_t at;
    size_t name_length;
    size_t value_length;
  };
  std::string header_text_;
  std::vector<HeaderSpan> header_spans_;
  std::vector<nghttp2_nv> headers_;
  std::vector<std::shared_ptr<WriteGuard>> sent_with_write_;
  bool reading_ = false;
  bool writing_ = false;
  bool ending_ = false;  // a GOAWAY is on its way: close once it is written
  bool closed_ = false;
  int open_files_ = 0;  // streams whose answer comes from a file
  Clock::time_point last_activity_;
  Clock::time_point write_started_;
  Clock::time_point control_window_start_ = Clock::now();
  int control_frames_ = 0;
  // The thread feeding bytes to nghttp2 on the strand, while it does.
  std::atomic<std::thread::id> dispatching_thread_{};
};

}  // namespace

void StartHttp2Session(const std::shared_ptr<ServerCore>& core, TlsStream&& stream,
                       beast::flat_buffer&& received) {
  auto session = std::make_shared<Http2Session>(core, std::move(stream));
  std::weak_ptr<Http2Session> weak = session;
  core->Track(
      session, [weak]() {
        if (auto s = weak.lock()) s->ForceClose();
      },
      session->socket());
  session->Run(std::move(received));
}

}  // namespace pelquin::net
