// One HTTP/1.1 session per connection, plain or TLS, in the shape of
// Beast's advanced server example: a CRTP base reads requests, hands them
// to the server's hooks and writes the answers; the two kinds differ only
// in their stream, how they start and how they close.
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "net/asio_status.h"
#include "net/http2_session.h"
#include "net/http_response.h"
#include "net/request_reader.h"
#include "net/server_core.h"
#include "net/session_parts.h"
#include "net/shared_budget.h"
#include "net/websocket_session.h"

namespace pelquin::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kIdleTimeout = std::chrono::seconds(120);
constexpr auto kWriteTimeout = std::chrono::seconds(60);
constexpr auto kHandshakeTimeout = std::chrono::seconds(30);
constexpr size_t kFilePieceSize = 64 * 1024;
// A body up to this size is copied behind its head and goes out in one
// write; a longer one follows the head in the same gathered write.
constexpr size_t kJoinedBodyLimit = 8 * 1024;
// The buffer holds at most a request line (with a long target), the
// header fields and a read beyond them while a head comes; while a body
// comes, a read, a chunk's line and the trailer fields.
constexpr size_t kHeadBufferLimit = kTargetLimit + 64 + kHeadFieldsLimit + 64 * 1024;
constexpr size_t kBodyBufferLimit = 64 * 1024 + kHeadFieldsLimit + 64 * 1024;
// The write buffer a connection keeps between answers.
constexpr size_t kKeptBufferLimit = 32 * 1024;
// What a TLS record read while a handler works may bring at most.
constexpr size_t kWatchReadSize = 16 * 1024 + 256;
// Sent to a client that has shut its sending side while its request is
// handled, and the time a closed client's reset to it takes at most (the
// service is reached over loopback).
constexpr std::string_view kContinueProbe = "HTTP/1.1 100 Continue\r\n\r\n";
constexpr auto kProbeWait = std::chrono::milliseconds(250);

template <class Derived>
class Session {
 public:
  Session(const asio::any_io_executor& executor, std::shared_ptr<ServerCore> core)
      : core_(std::move(core)), probe_timer_(executor), deadline_timer_(executor) {}

 protected:
  Derived& derived() { return static_cast<Derived&>(*this); }

  // The head is gathered whole before Beast parses it, so that its lines
  // can be checked as they come: a long target (up to kTargetLimit) does
  // not widen the limit of the header fields, and a line that ends in a
  // bare line feed is refused at once (Beast would wait for a CRLF that
  // never comes). Then the body, limited by what its route takes.
  void DoRead() {
    parser_.emplace();
    // No limit while the header is read (Beast's own would refuse a large
    // declared body before the route is known); OnHeader sets the route's.
    parser_->body_limit(boost::none);
    head_scanned_ = 0;
    line_end_ = std::string_view::npos;
    buffer_.max_size(kHeadBufferLimit);
    SetDeadline(kIdleTimeout);
    ReadHead();
  }

  // The connection's deadline: the request must have come whole by it, or
  // the answer have been taken. One timer per connection, armed only when
  // none is pending and moved on lazily: a request and its answer set a
  // time and nothing more, and the timer, when it fires early, waits again
  // for the time set last. Past it, the socket is closed and the read or
  // write under way ends.
  void SetDeadline(std::chrono::steady_clock::duration timeout) {
    deadline_ = std::chrono::steady_clock::now() + timeout;
    if (!deadline_armed_) ArmDeadline();
  }
  // No deadline while a handler works on the request.
  void ClearDeadline() { deadline_ = std::chrono::steady_clock::time_point::max(); }

 private:
  void ArmDeadline() {
    deadline_armed_ = true;
    deadline_timer_.expires_at(deadline_);
    deadline_timer_.async_wait([weak = derived().weak_from_this()](beast::error_code ec) {
      auto self = weak.lock();
      if (!self) return;
      self->deadline_armed_ = false;
      if (ec || self->deadline_ == std::chrono::steady_clock::time_point::max()) return;
      if (std::chrono::steady_clock::now() < self->deadline_) return self->ArmDeadline();
      self->timed_out_ = true;
      self->derived().ForceClose();
    });
  }

  void ReadHead() {
    const std::string_view data(static_cast<const char*>(buffer_.data().data()), buffer_.size());
    for (; head_scanned_ < data.size(); ++head_scanned_) {
      const size_t at = head_scanned_;
      if (data[at] != '\n') continue;
      if (at == 0 || data[at - 1] != '\r') return WriteError(400, "Bad Request");
      if (line_end_ == std::string_view::npos) {
        line_end_ = at + 1;
      } else if (at + 1 - line_end_ >= 2 && data[at - 2] == '\n') {
        // The blank line: the head is here whole, and Beast parses it
        // from the buffer without reading.
        parser_->header_limit(static_cast<std::uint32_t>(at + 1));
        return http::async_read_header(
            derived().io(), buffer_, *parser_,
            beast::bind_front_handler(&Session::OnHeader, derived().shared_from_this()));
      }
    }
    if (line_end_ == std::string_view::npos && data.size() > kTargetLimit + 64) {
      return WriteError(414, "URI Too Long");
    }
    if (line_end_ != std::string_view::npos && data.size() - line_end_ > kHeadFieldsLimit) {
      return WriteError(431, "Request Header Fields Too Large");
    }
    const size_t room = buffer_.max_size() - buffer_.size();
    if (room == 0) return WriteError(431, "Request Header Fields Too Large");
    derived().io().async_read_some(
        buffer_.prepare(std::min<size_t>(room, 64 * 1024)),
        [self = derived().shared_from_this()](beast::error_code ec, std::size_t n) {
          if (ec == asio::error::eof && self->buffer_.size() == 0) ec = http::error::end_of_stream;
          if (ec) return self->OnRead(ec, 0);
          self->buffer_.commit(n);
          self->ReadHead();
        });
  }

  void OnHeader(beast::error_code ec, std::size_t) {
    if (ec) return OnRead(ec, 0);
    HttpRequest& request = parser_->request();
    request.target = OriginForm(parser_->target());
    request.client = client_;
    // A body in a coding other than chunked alone cannot be read: taken as
    // no body, its bytes would be read as the next request.
    if (!parser_->TransferCodingIsChunkedOnly()) return WriteError(400, "Bad Request");
    const std::uint64_t limit = core_->BodyLimit(request.method, request.target);
    // The parser checks a declared length only with the header, before it
    // knows the route: check it here; chunked bodies meet the limit as they come.
    if (parser_->content_length() && *parser_->content_length() > limit) {
      return OnRead(http::error::body_limit, 0);
    }
    // The body is counted in the service's budget for request bodies as it
    // comes, as its holder's share of it.
    request.body_bytes.SetHolder(BudgetHolder(request));
    parser_->body_limit(limit);
    // A chunk's line and the trailer fields wait in the buffer whole: no
    // more than this of them.
    buffer_.max_size(std::max(buffer_.size(), kBodyBufferLimit));
    // A client that waits for leave to send its body gets it now.
    if (!parser_->is_done() && parser_->version() >= 11 && parser_->ExpectsContinue()) {
      return asio::async_write(derived().io(), asio::buffer(kContinueProbe),
                               [self = derived().shared_from_this()](beast::error_code ec,
                                                                     std::size_t) {
                                 if (ec) return;  // the read's end closes it
                                 self->ReadBody();
                               });
    }
    ReadBody();
  }

  // The body a piece at a time, each counted in the service's budget for
  // request bodies as it grows (the parser counts before it takes more
  // memory and stops when the budget has no room).
  void ReadBody() {
    if (parser_->is_done()) return OnRead(beast::error_code(), 0);
    http::async_read_some(
        derived().io(), buffer_, *parser_,
        [self = derived().shared_from_this()](beast::error_code ec, std::size_t) {
          if (ec) return self->OnRead(ec, 0);
          self->ReadBody();
        });
  }

  void OnRead(beast::error_code ec, std::size_t) {
    if (ec == http::error::end_of_stream) return derived().DoClose();
    if (ec && parser_ && parser_->OutOfBudget()) return WriteError(503, "Service Unavailable");
    if (ec == http::error::header_limit) {
      return WriteError(431, "Request Header Fields Too Large");
    }
    if (ec == http::error::body_limit) return WriteError(413, "Request Entity Too Large");
    if (ec && ec.category() == http::make_error_code(http::error::bad_method).category()) {
      return WriteError(400, "Bad Request");
    }
    if (ec) return;  // timed out, reset, closed

    version_ = parser_->version();
    keep_alive_ = parser_->KeepsAlive();
    head_ = parser_->method() == http::verb::head;
    ClearDeadline();

    core_->outstanding.fetch_add(1);
    answer_pending_ = true;
    // A WebSocket handshake is shown to the upgrade hook with the request
    // as a Beast message, which the handshake's answer is made from.
    std::optional<HttpAnswer> decision;
    std::optional<RequestMessage> message;
    if (core_->hooks.check_upgrade && parser_->AsksUpgrade()) {
      message.emplace(parser_->ToMessage());
      if (beast::websocket::is_upgrade(*message)) {
        decision = core_->hooks.check_upgrade(parser_->request());
        if (decision->status == 0) decision.reset();  // a plain request after all
      }
    }
    std::shared_ptr<HttpRequest> request = parser_->TakeRequest();
    parser_.reset();
    if (decision) {
      if (decision->status == 101) {
        answer_pending_ = false;
        core_->outstanding.fetch_sub(1);
        message->body() = std::move(request->body);
        return derived().Upgrade(std::move(*message), std::move(request), std::move(*decision));
      }
      keep_alive_ = false;
      return Write(std::move(*decision), nullptr);
    }

    dispatching_thread_ = std::this_thread::get_id();
    caller_ = request->caller;
    core_->hooks.handle(std::move(request), MakeResponder());
    dispatching_thread_ = std::thread::id();
    // Bytes already here are the next request, not a hang-up.
    if (answer_pending_ && buffer_.size() == 0) WatchForHangUp();
  }

  // While a handler works on a worker, the connection is not read. A caller
  // that leaves meanwhile is seen here, so that a handler waiting for a
  // card stops waiting (and gives the reader back) at its next pause.
  // The watch is an asynchronous peek of one byte: it completes only when a
  // byte or the end of the stream is there (a readiness reported for bytes
  // the request's own read already took makes it try again, not wait), and
  // it takes nothing the next request needs. What it finds:
  // - a reset: the caller has left;
  // - the end of a plain stream: the client has sent all it will (HTTP/1.1
  //   lets it shut its sending side) and may well wait for the answer;
  // - the end of a TLS stream without close_notify: cut, the caller left;
  // - bytes over TLS: read through TLS, since a close_notify (how a TLS
  //   client leaves) looks like any record from outside;
  // - bytes over plain HTTP: the next request, read after the answer.
  void WatchForHangUp() {
    const uint64_t generation = ++watch_generation_;
    watching_ = true;
    auto& socket = beast::get_lowest_layer(derived().stream()).socket();
    socket.async_receive(
        asio::buffer(&peeked_byte_, 1), tcp::socket::message_peek,
        [self = derived().shared_from_this(), generation](beast::error_code ec, std::size_t n) {
          if (ec == asio::error::operation_aborted) return;
          if (generation != self->watch_generation_ || !self->answer_pending_) return;
          self->watching_ = false;
          // Asio reports the end of a stream as an error of its own.
          if (ec == asio::error::eof) n = 0;
          else if (ec) return self->OnHangUp();
          if constexpr (Derived::kTls) {
            if (n == 0) return self->OnHangUp();
            self->ReadRecordWhileWaiting(generation);
          } else {
            if (n == 0) self->OnInputEnded(generation);
          }
        });
  }

  // A TLS record came while the handler works: a close_notify ends the
  // request; data is the next request, kept for its read.
  void ReadRecordWhileWaiting(uint64_t generation) {
    watching_ = true;
    record_reading_ = true;
    derived().io().async_read_some(
        buffer_.prepare(kWatchReadSize),
        [self = derived().shared_from_this(), generation](beast::error_code ec, std::size_t n) {
          self->record_reading_ = false;
          self->buffer_.commit(n);
          if (self->read_after_record_) {  // the answer is out: the next request
            self->read_after_record_ = false;
            return self->DoRead();
          }
          if (ec == asio::error::operation_aborted) return;
          if (generation != self->watch_generation_ || !self->answer_pending_) return;
          self->watching_ = false;
          if (ec) self->OnHangUp();  // close_notify, a cut or a reset
        });
  }

  // The client has shut its sending side: it is answered, then the
  // connection closes. A client that has closed altogether looks the same
  // from here, and only a write tells them apart: an HTTP/1.1 client is
  // sent an interim "100 Continue", which it must take before any answer
  // and which a closed socket answers with a reset, seen a moment later.
  void OnInputEnded(uint64_t generation) {
    keep_alive_ = false;
    if (version_ < 11) return;  // no interim answers: it is answered only
    probing_ = true;
    asio::async_write(
        derived().io(), asio::buffer(kContinueProbe),
        [self = derived().shared_from_this(), generation](beast::error_code ec, std::size_t) {
          self->probing_ = false;
          if (self->after_probe_) {  // the answer came meanwhile
            auto [answer, guard] = std::move(*self->after_probe_);
            self->after_probe_.reset();
            return self->Write(std::move(answer), std::move(guard));
          }
          if (generation != self->watch_generation_ || !self->answer_pending_) return;
          if (ec) return self->OnHangUp();
          self->probe_timer_.expires_after(kProbeWait);
          self->probe_timer_.async_wait([self, generation](beast::error_code ec) {
            if (ec || generation != self->watch_generation_ || !self->answer_pending_) return;
            if (self->SocketFailed()) self->OnHangUp();
          });
        });
  }

  // Whether the connection has been reset (the error is reported once).
  bool SocketFailed() {
    using SocketError = asio::detail::socket_option::integer<SOL_SOCKET, SO_ERROR>;
    SocketError error;
    beast::error_code ec;
    beast::get_lowest_layer(derived().stream()).socket().get_option(error, ec);
    return ec || error.value() != 0;
  }

  // The watch ends with the answer: a peek left waiting would take the
  // client's end of the stream for itself (a short peek leaves the read
  // queued behind it unserved), and the connection would stay half-closed
  // until its idle deadline. Only the watch is pending when this runs.
  void EndWatch() {
    ++watch_generation_;
    probe_timer_.cancel();
    if (!watching_) return;
    watching_ = false;
    beast::error_code ec;
    beast::get_lowest_layer(derived().stream()).socket().cancel(ec);
  }

  // The caller has gone: its descriptor is freed now, not when the request
  // has its turn (a request waiting for the reader is dropped then, one run
  // for its effect still runs); its answer, if one comes, goes nowhere.
  void OnHangUp() {
    answer_pending_ = false;
    core_->outstanding.fetch_sub(1);
    derived().ForceClose();
    caller_->MarkGone();
  }

  Responder MakeResponder() {
    // The session holds the core, which keeps the io_context alive for a
    // handler that answers after the server has stopped; the gate then
    // drops the answer.
    return [session = derived().shared_from_this()](HttpAnswer answer, WrittenCallback written) {
      auto guard = written ? std::make_shared<WriteGuard>(std::move(written)) : nullptr;
      // An inline handler answers on the connection's own strand: write at once.
      if (session->dispatching_thread_.load() == std::this_thread::get_id()) {
        session->Write(std::move(answer), std::move(guard));
        return;
      }
      std::lock_guard<std::mutex> lock(session->core_->gate_mutex);
      if (!session->core_->open) return;
      asio::post(session->stream().get_executor(),
                 [session, answer = std::move(answer), guard = std::move(guard)]() mutable {
                   session->Write(std::move(answer), std::move(guard));
                 });
    };
  }

 public:
  void SetClient(std::string address) { client_ = std::move(address); }

  // `guard` may be null: nobody waits to learn the outcome.
  void Write(HttpAnswer answer, std::shared_ptr<WriteGuard> guard) {
    if (!answer_pending_) {  // a second answer to one request
      if (guard) guard->Done(platform::Status::Invalid("answer already sent"));
      return;
    }
    if (probing_) {  // the interim answer is being written: this follows it
      after_probe_.emplace(std::move(answer), std::move(guard));
      return;
    }
    answer_pending_ = false;
    EndWatch();
    const ResponsePlan plan = PlanResponse(answer, head_);
    // The head is written into the connection's own buffer, kept from one
    // answer to the next.
    out_.clear();
    AppendHttp1Head(answer, plan, version_, keep_alive_, &out_);
    SetDeadline(kWriteTimeout);
    auto done = [self = derived().shared_from_this(), guard](beast::error_code ec, std::size_t) {
      self->OnWrite(ec, guard);
    };
    if (plan.body == BodyToWrite::kWhole) {
      // A small body goes out with its head in one write (one TLS record).
      if (answer.body.size() <= kJoinedBodyLimit) {
        out_.append(answer.body);
        return asio::async_write(derived().io(), asio::buffer(out_), std::move(done));
      }
      out_body_ = std::move(answer.body);
      const std::array<asio::const_buffer, 2> buffers{asio::buffer(out_), asio::buffer(out_body_)};
      return asio::async_write(derived().io(), buffers, std::move(done));
    }
    asio::async_write(derived().io(), asio::buffer(out_),
                      [self = derived().shared_from_this(), done = std::move(done), body = plan.body,
                       file = std::move(answer.file_body)](beast::error_code ec,
                                                            std::size_t n) mutable {
                        if (ec || body == BodyToWrite::kNone) return done(ec, n);
                        self->WriteFilePiece(std::move(*file), std::move(done));
                      });
  }

 private:
  // A file body goes out a piece at a time, each read once the previous
  // one is written, so that a large file never sits whole in memory. The
  // read runs off the I/O thread when the server has a place for such work.
  // A file that turns out shorter than announced ends the connection: the
  // caller sees a truncated answer, never a wrong one.
  template <class Done>
  void WriteFilePiece(FileBody file, Done done) {
    if (file.length == 0) return done(beast::error_code(), 0);
    if (!core_->hooks.run_blocking) {
      auto piece = ReadFilePiece(file);
      return SendFilePiece(std::move(piece), std::move(file), std::move(done));
    }
    core_->hooks.run_blocking([self = derived().shared_from_this(), file, done]() mutable {
      auto piece = ReadFilePiece(file);
      // After a stop the answer is dropped, as a handler's is.
      std::lock_guard<std::mutex> lock(self->core_->gate_mutex);
      if (!self->core_->open) return;
      asio::post(self->stream().get_executor(), [self, piece = std::move(piece),
                                                 file = std::move(file),
                                                 done = std::move(done)]() mutable {
        self->SendFilePiece(std::move(piece), std::move(file), std::move(done));
      });
    });
  }

  // The next piece of `file`, or null when it cannot be read whole.
  static std::shared_ptr<std::string> ReadFilePiece(const FileBody& file) {
    auto piece = std::make_shared<std::string>();
    const size_t want = static_cast<size_t>(std::min<uint64_t>(file.length, kFilePieceSize));
    platform::Status s = file.file->Read(file.offset, want, piece.get());
    if (!s.ok() || piece->size() != want) return nullptr;
    return piece;
  }

  template <class Done>
  void SendFilePiece(std::shared_ptr<std::string> piece, FileBody file, Done done) {
    if (!piece) {
      derived().ForceClose();
      return done(asio::error::make_error_code(asio::error::connection_aborted), 0);
    }
    file.offset += piece->size();
    file.length -= piece->size();
    SetDeadline(kWriteTimeout);
    asio::async_write(derived().io(), asio::buffer(*piece),
                      [self = derived().shared_from_this(), piece, file = std::move(file),
                       done = std::move(done)](beast::error_code ec, std::size_t) mutable {
                        if (ec) return done(ec, 0);
                        self->WriteFilePiece(std::move(file), std::move(done));
                      });
  }

 private:
  void OnWrite(beast::error_code ec, const std::shared_ptr<WriteGuard>& guard) {
    core_->outstanding.fetch_sub(1);
    if (ec && timed_out_) ec = beast::error::timeout;
    // The buffers are kept for the next answer, unless an unusually large
    // one grew them.
    if (out_.capacity() > kKeptBufferLimit) std::string().swap(out_);
    std::string().swap(out_body_);
    if (guard) guard->Done(ec ? StatusFromError(ec, "write") : platform::Status::Ok());
    if (ec) return;
    if (!keep_alive_) return derived().DoClose();
    if (record_reading_) {  // the watch's read ends first
      read_after_record_ = true;
      return;
    }
    DoRead();
  }

  // A request that cannot be parsed: a plain answer, then the connection closes.
  void WriteError(int status, const char* text) {
    parser_.reset();  // with the body and what it held of the budget
    HttpAnswer answer = ErrorAnswer(status, text);
    version_ = 11;
    keep_alive_ = false;
    head_ = false;
    answer_pending_ = true;
    core_->outstanding.fetch_add(1);
    Write(std::move(answer), nullptr);
  }

 protected:
  std::shared_ptr<ServerCore> core_;
  beast::flat_buffer buffer_;

 private:
  std::optional<RequestReader> parser_;
  std::string out_;       // the answer's head, and a small body with it
  std::string out_body_;  // a larger body, while it is written
  unsigned version_ = 11;
  bool keep_alive_ = true;
  bool head_ = false;
  bool answer_pending_ = false;
  uint64_t watch_generation_ = 0;  // a hang-up watch of an older request is void
  bool watching_ = false;           // a hang-up watch is pending
  char peeked_byte_ = 0;            // where the hang-up watch peeks; never read
  bool record_reading_ = false;     // the watch reads a TLS record
  bool read_after_record_ = false;  // the next request's read waits for it
  bool probing_ = false;            // the interim answer is being written
  std::optional<std::pair<HttpAnswer, std::shared_ptr<WriteGuard>>> after_probe_;
  asio::steady_timer probe_timer_;  // how long a reset to it may take
  std::shared_ptr<CallerPresence> caller_;
  std::string client_;  // the client's address
  size_t head_scanned_ = 0;  // bytes of the buffered head checked for bare line feeds
  size_t line_end_ = 0;      // where the request line ends in the buffer, once it has
  asio::steady_timer deadline_timer_;
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
  bool deadline_armed_ = false;
  bool timed_out_ = false;

 public:
  // The thread running the handle hook on the connection's strand, while it does.
  std::atomic<std::thread::id> dispatching_thread_{};
};

class PlainSession : public Session<PlainSession>,
                     public std::enable_shared_from_this<PlainSession> {
 public:
  static constexpr bool kTls = false;
  PlainSession(tcp::socket&& socket, std::shared_ptr<ServerCore> core)
      : Session(socket.get_executor(), std::move(core)), stream_(std::move(socket)) {}

  beast::tcp_stream& stream() { return stream_; }
  // Reads and writes go to the socket itself: the session keeps its own
  // deadline, so the stream's timeouts would only add a layer to each.
  tcp::socket& io() { return stream_.socket(); }

  void Run() {
    asio::dispatch(stream_.get_executor(),
                   beast::bind_front_handler(&PlainSession::DoRead, shared_from_this()));
  }

  void Upgrade(RequestMessage&& message, std::shared_ptr<HttpRequest> request,
               HttpAnswer accepted) {
    ClearDeadline();  // the link keeps its own time
    AcceptWebSocket(core_, std::move(stream_), std::move(message), std::move(request),
                    std::move(accepted));
  }

  void DoClose() {
    ClearDeadline();
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  }

  // On the connection's executor, or while no thread runs the io_context.
  void ForceClose() {
    beast::error_code ec;
    stream_.socket().close(ec);
  }

 private:
  beast::tcp_stream stream_;
};

class TlsSession : public Session<TlsSession>, public std::enable_shared_from_this<TlsSession> {
 public:
  static constexpr bool kTls = true;
  TlsSession(tcp::socket&& socket, ssl::context& context, std::shared_ptr<ServerCore> core)
      : Session(socket.get_executor(), std::move(core)), stream_(std::move(socket), context) {}

  TlsStream& stream() { return stream_; }
  TlsStream& io() { return stream_; }

  void Run() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()]() {
      beast::get_lowest_layer(self->stream_).expires_after(kHandshakeTimeout);
      self->stream_.async_handshake(
          ssl::stream_base::server, self->buffer_.data(),
          [self](beast::error_code ec, std::size_t used) {
            if (ec) return;
            // From here the session's own deadline watches the connection.
            beast::get_lowest_layer(self->stream_).expires_never();
            self->buffer_.consume(used);
            if (self->ChoseHttp2()) {
              return StartHttp2Session(self->core_, std::move(self->stream_),
                                       std::move(self->buffer_));
            }
            self->DoRead();
          });
    });
  }

  void Upgrade(RequestMessage&& message, std::shared_ptr<HttpRequest> request,
               HttpAnswer accepted) {
    ClearDeadline();  // the link keeps its own time
    AcceptWebSocket(core_, std::move(stream_), std::move(message), std::move(request),
                    std::move(accepted));
  }

  // Whether the client chose HTTP/2 when the handshake named the protocol (ALPN).
  bool ChoseHttp2() {
    const unsigned char* protocol = nullptr;
    unsigned int length = 0;
    SSL_get0_alpn_selected(stream_.native_handle(), &protocol, &length);
    return length == 2 && protocol[0] == 'h' && protocol[1] == '2';
  }

  void DoClose() {
    ClearDeadline();
    beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(5));
    stream_.async_shutdown([self = shared_from_this()](beast::error_code) {});
  }

  // On the connection's executor, or while no thread runs the io_context.
  void ForceClose() {
    beast::error_code ec;
    beast::get_lowest_layer(stream_).socket().close(ec);
  }

 private:
  TlsStream stream_;
};

}  // namespace

void StartSession(const std::shared_ptr<ServerCore>& core, tcp::socket socket) {
  beast::error_code ec;
  const tcp::endpoint peer = socket.remote_endpoint(ec);
  if (ec || !AdmitsConnection(peer.address())) {
    socket.close(ec);  // too many connections: this one is not served
    return;
  }
  socket.set_option(tcp::no_delay(true), ec);
  auto start = [&core, &peer](auto session) {
    session->SetClient(peer.address().to_string());
    std::weak_ptr<typename decltype(session)::element_type> weak = session;
    core->Track(
        session, [weak]() {
          if (auto s = weak.lock()) s->ForceClose();
        },
        beast::get_lowest_layer(session->stream()).socket());
    session->Run();
  };
  if (core->tls) {
    start(std::make_shared<TlsSession>(std::move(socket), *core->tls, core));
  } else {
    start(std::make_shared<PlainSession>(std::move(socket), core));
  }
}

}  // namespace pelquin::net
