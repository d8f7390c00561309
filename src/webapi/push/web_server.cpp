// The push channel's HTTP and WebSocket server on Boost.Beast: a listener
// accepting on a strand per connection, an HTTP session per connection that
// turns into a WebSocket link when the engine accepts an upgrade.
#include "webapi/push/web_server.h"

#include <atomic>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "webapi/http_response.h"
#include "webapi/listen_socket.h"

namespace pelquin::webapi::push {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// A request whose header passes 16384 bytes is answered with 431 in OnRead.
constexpr size_t kHeaderLimit = 16 * 1024;
// Covers both the wait for a request and its whole arrival, body included, because DoRead sets it
// once per message: a client still trickling bytes after 120 seconds is dropped too.
constexpr auto kIdleTimeout = std::chrono::seconds(120);
constexpr auto kWriteTimeout = std::chrono::seconds(60);

// A zero value becomes -1 so that an error never carries code 0. Value 5 with context "write"
// gives code 5 and a text starting with "write: ".
platform::Status FromError(const beast::error_code& ec, const std::string& context) {
  return platform::Status::Error(ec.value() == 0 ? -1 : ec.value(), context + ": " + ec.message());
}

}  // namespace

// What the listener, the connections and late answers share.
struct PushCore {
  WebServerHandlers handlers;
  WebServerLimits limits;
  net::io_context ioc;
  // Keeps run() from returning on the threads while no operation is pending; Stop resets it.
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
  // Answers owed and frames queued: what Stop's grace waits for.
  std::atomic<int> outstanding{0};

  // Guards `open` and is held while an answer is posted, so once Stop has closed the gate no
  // responder posts another write.
  std::mutex gate_mutex;
  bool open = true;  // closed at stop: late answers are dropped

  std::mutex connections_mutex;
  // Owners are held weakly and as void, so that sessions and links share one list without being
  // kept alive by it. The stored function must likewise capture no more than a weak pointer.
  std::vector<std::pair<std::weak_ptr<void>, std::function<void()>>> connections;

  void Track(std::weak_ptr<void> owner, std::function<void()> force_close) {
    std::lock_guard<std::mutex> lock(connections_mutex);
    // Entries of finished connections are removed here, when the next one is added; before Stop
    // nothing else removes them.
    std::erase_if(connections, [](const auto& entry) { return entry.first.expired(); });
    connections.emplace_back(std::move(owner), std::move(force_close));
  }
};

namespace {

// The queue and the flags have no lock: they are touched on the stream's strand, or while no
// thread runs the io_context. SendText and Close post to the strand and so may be called from any
// thread, while SetReceiver does not and has to come before StartReading. Each pending operation
// holds a shared pointer, which keeps the link alive while a read, write or close is in flight.
class Link : public WebSocketLink, public std::enable_shared_from_this<Link> {
 public:
  Link(websocket::stream<beast::tcp_stream>&& ws, std::shared_ptr<PushCore> core)
      : ws_(std::move(ws)), core_(std::move(core)) {}

  websocket::stream<beast::tcp_stream>& ws() { return ws_; }

  void SetReceiver(TextHandler on_text, ClosedHandler on_closed) override {
    on_text_ = std::move(on_text);
    on_closed_ = std::move(on_closed);
  }

  void SendText(std::shared_ptr<const std::string> text) override {
    // Counted before posting, so that Stop sees the frame as owed while it still waits for the
    // strand. The count is taken back once: here if the frame is dropped, otherwise when its write
    // completes or in Ended.
    core_->outstanding.fetch_add(1);
    net::post(ws_.get_executor(), [self = shared_from_this(), text = std::move(text)]() mutable {
      if (self->ended_ || self->closing_) {
        self->core_->outstanding.fetch_sub(1);
        return;
      }
      self->queue_.push_back(std::move(text));
      // The frame being written stays at the front and counts too: with a limit of 64, the 65th
      // frame ends the link.
      if (self->queue_.size() > self->core_->limits.queued_frames_limit) {
        return self->ForceClose();  // a peer that does not read
      }
      if (!self->writing_) self->WriteNext();
    });
  }

  void Close() override {
    net::post(ws_.get_executor(), [self = shared_from_this()]() {
      if (self->ended_ || self->closing_) return;
      // From here on new frames are dropped, but those already queued still go out: WriteNext
      // calls DoClose once the queue is empty.
      self->closing_ = true;
      if (!self->writing_) self->DoClose();
    });
  }

  void StartReading() {
    net::dispatch(ws_.get_executor(), [self = shared_from_this()]() { self->ReadNext(); });
  }

  // From the strand, or while no thread runs the io_context.
  void ForceClose() {
    beast::error_code ec;
    // Pending reads and writes now complete with an error; their completions find the link already
    // ended and stop there.
    beast::get_lowest_layer(ws_).socket().close(ec);
    Ended();
  }

 private:
  void ReadNext() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->Ended();
      std::string text = beast::buffers_to_string(self->buffer_.data());
      // Reads append to the buffer, so without this the next message would arrive joined to this
      // one.
      self->buffer_.consume(self->buffer_.size());
      // Binary frames carry nothing this engine speaks; they are dropped.
      if (self->ws_.got_text() && self->on_text_ && !self->ended_) self->on_text_(std::move(text));
      if (self->ended_) return;
      // A peer that sends faster than it takes the answers waits: reading
      // resumes once the answers have gone out.
      if (self->queue_.size() >= self->ReadPauseMark()) {
        // A queue this long means a write is in flight, and its completion calls WriteNext, which
        // resumes reading, so no other wake-up is needed.
        self->read_paused_ = true;
        return;
      }
      self->ReadNext();
    });
  }

  // The pause mark is about a quarter of the limit, and WriteNext resumes at about half the mark,
  // so that reading does not stop and start with each frame. A limit of 64 pauses at 17 queued
  // frames and resumes at 8. The added 1 keeps the mark above zero for very small limits.
  size_t ReadPauseMark() const { return core_->limits.queued_frames_limit / 4 + 1; }

  void WriteNext() {
    if (read_paused_ && !ended_ && queue_.size() < ReadPauseMark() / 2 + 1) {
      read_paused_ = false;
      ReadNext();
    }
    if (queue_.empty()) {
      writing_ = false;
      if (closing_) DoClose();
      return;
    }
    writing_ = true;
    ws_.text(true);
    auto text = queue_.front();
    // The completion holds the text because the buffer merely points into it, and Ended may clear
    // the queue during the write.
    ws_.async_write(net::buffer(*text),
                    [self = shared_from_this(), text](beast::error_code ec, std::size_t) {
                      self->queue_.pop_front();
                      self->core_->outstanding.fetch_sub(1);
                      if (ec) return self->Ended();
                      self->WriteNext();
                    });
  }

  // The stream allows no close alongside a write, so this is called only while writing_ is false.
  void DoClose() {
    // Counted like a frame, so that a stop's grace lets the close frame out.
    core_->outstanding.fetch_add(1);
    ws_.async_close(websocket::close_code::normal,
                    [self = shared_from_this()](beast::error_code) {
                      // The read loop ends when the peer's close frame comes.
                      self->core_->outstanding.fetch_sub(1);
                    });
  }

  void Ended() {
    if (ended_) return;
    ended_ = true;
    // The frame in flight is left out because its own completion counts it down: with 5 queued and
    // one of them being written, 4 are subtracted here.
    core_->outstanding.fetch_sub(static_cast<int>(queue_.size()) - (writing_ ? 1 : 0));
    queue_.clear();
    if (writing_) queue_.push_back(nullptr);  // the write in flight pops it
    // Moved out so that it runs once, after the link's state is settled. Dropping both handlers
    // also frees what they captured, which may include this link.
    ClosedHandler closed = std::move(on_closed_);
    on_text_ = nullptr;
    on_closed_ = nullptr;
    if (closed) closed();
  }

  websocket::stream<beast::tcp_stream> ws_;
  std::shared_ptr<PushCore> core_;
  beast::flat_buffer buffer_;
  std::deque<std::shared_ptr<const std::string>> queue_;
  bool writing_ = false;
  bool read_paused_ = false;
  bool closing_ = false;
  bool ended_ = false;
  TextHandler on_text_;
  ClosedHandler on_closed_;
};

// Copies everything, so that a handler can keep the request after the session has moved on to its
// next message. Repeated headers stay separate entries in the order received.
std::shared_ptr<HttpRequest> ToRequest(const http::request<http::string_body>& message) {
  auto request = std::make_shared<HttpRequest>();
  request->method = std::string(message.method_string());
  request->target = std::string(message.target());
  for (const auto& field : message) {
    request->headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  request->body = message.body();
  return request;
}

// Handles one exchange at a time: the next read starts only from OnWrite, so answers keep the
// order of the requests, and version_, keep_alive_ and head_ describe the current one. Pending
// operations and the responder hold the session; when none is left, it is destroyed and its socket
// closes.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket&& socket, std::shared_ptr<PushCore> core)
      : stream_(std::move(socket)), core_(std::move(core)) {}

  void Run() {
    net::dispatch(stream_.get_executor(), [self = shared_from_this()]() { self->DoRead(); });
  }

  void ForceClose() {
    beast::error_code ec;
    stream_.socket().close(ec);
  }

  // The caller must have added one to outstanding; OnWrite takes it back and passes the result to
  // `written`.
  void Write(HttpAnswer answer, WrittenCallback written) {
    auto response = std::make_shared<BeastResponse>();
    const bool header_only = FillResponse(std::move(answer), head_, version_, keep_alive_,
                                          response.get());
    stream_.expires_after(kWriteTimeout);
    if (header_only) {
      // The operation merely refers to the serializer and the response, so the completion has to
      // hold both.
      auto serializer = std::make_shared<http::response_serializer<http::string_body>>(*response);
      http::async_write_header(stream_, *serializer,
                               [self = shared_from_this(), response, serializer, written](
                                   beast::error_code ec, std::size_t) { self->OnWrite(ec, written); });
      return;
    }
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response, written](beast::error_code ec,
                                                                     std::size_t) {
                        self->OnWrite(ec, written);
                      });
  }

 private:
  void DoRead() {
    // A parser takes a single message, so each read gets a new one. buffer_ is kept, since it may
    // already hold the start of the next request.
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(core_->limits.body_limit);
    stream_.expires_after(kIdleTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       self->OnRead(ec);
                     });
  }

  void OnRead(beast::error_code ec) {
    if (ec == http::error::end_of_stream) return Shutdown();
    if (ec == http::error::body_limit) return WriteError(413, "Request Entity Too Large");
    if (ec == http::error::header_limit) return WriteError(431, "Request Header Fields Too Large");
    // bad_method serves only to name the category of Beast's HTTP errors. The tests above must
    // come first: their codes belong to the same category and would otherwise be answered with 400
    // or, for a plain end of stream, answered at all.
    if (ec && ec.category() == http::make_error_code(http::error::bad_method).category()) {
      return WriteError(400, "Bad Request");
    }
    // Timeouts and lost connections end here: no new operation starts, so the last reference goes
    // and the socket closes.
    if (ec) return;
    // An answer may take longer than the idle timeout, and after an upgrade the WebSocket stream
    // keeps its own timers, so the read deadline must not stay set.
    stream_.expires_never();
    auto message = parser_->release();
    version_ = message.version();
    keep_alive_ = message.keep_alive();
    head_ = message.method() == http::verb::head;
    auto request = ToRequest(message);

    if (websocket::is_upgrade(message)) {
      HttpAnswer decision = core_->handlers.check_upgrade(*request);
      if (decision.status != 101) {
        keep_alive_ = false;
        core_->outstanding.fetch_add(1);
        return Write(std::move(decision), nullptr);
      }
      return Upgrade(std::move(message), std::move(request), std::move(decision));
    }

    core_->outstanding.fetch_add(1);
    core_->handlers.http(request, MakeResponder());
  }

  void Upgrade(http::request<http::string_body>&& message, std::shared_ptr<HttpRequest> request,
               HttpAnswer decision) {
    websocket::stream<beast::tcp_stream> ws(std::move(stream_));
    ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    // Adds the headers of the decision to the handshake's answer. They are copied here because the
    // decision itself is moved away below.
    ws.set_option(websocket::stream_base::decorator(
        [headers = decision.headers](websocket::response_type& response) {
          for (const auto& [name, value] : headers) response.set(name, value);
        }));
    auto accepted = std::make_shared<HttpAnswer>(std::move(decision));
    ws.read_message_max(core_->limits.frame_limit);
    // A message goes out as one frame: one write for a card's base64 text
    // instead of one per 4 KiB piece.
    ws.auto_fragment(false);
    auto link = std::make_shared<Link>(std::move(ws), core_);
    std::weak_ptr<Link> weak = link;
    core_->Track(link, [weak]() {
      if (auto l = weak.lock()) l->ForceClose();
    });
    // A client sends no frame before the handshake's answer, so nothing read
    // past the request is lost here.
    auto held = std::make_shared<http::request<http::string_body>>(std::move(message));
    auto core = core_;
    // The completion keeps the request alive during the handshake. `upgraded` runs before reading
    // starts, so a receiver set there gets the first message. If the handshake fails it is not
    // called, and the link is simply released.
    link->ws().async_accept(*held, [link, held, request, core, accepted](beast::error_code ec) {
      if (ec) return;
      core->handlers.upgraded(*request, *accepted, link);
      link->StartReading();
    });
  }

  Responder MakeResponder() {
    // Shared by all copies of one responder, so that only the first call among them answers. It
    // also keeps the core and the session alive while the answer is being prepared.
    struct Target {
      std::shared_ptr<PushCore> core;
      std::shared_ptr<Session> session;
      std::atomic<bool> used{false};
    };
    auto target = std::make_shared<Target>();
    target->core = core_;
    target->session = shared_from_this();
    return [target](HttpAnswer answer, WrittenCallback written) {
      if (target->used.exchange(true)) {
        if (written) written(platform::Status::Error(-1, "answer already sent"));
        return;
      }
      std::lock_guard<std::mutex> lock(target->core->gate_mutex);
      if (!target->core->open) {
        target->core->outstanding.fetch_sub(1);
        if (written) written(platform::Status::Error(-1, "server stopped"));
        return;
      }
      auto session = target->session;
      // The responder may be called from any thread, but the stream is used on its strand.
      net::post(session->stream_.get_executor(),
                [session, answer = std::move(answer), written]() mutable {
                  session->Write(std::move(answer), std::move(written));
                });
    };
  }

  void OnWrite(beast::error_code ec, const WrittenCallback& written) {
    core_->outstanding.fetch_sub(1);
    if (written) written(ec ? FromError(ec, "write") : platform::Status::Ok());
    if (ec) return;
    if (!keep_alive_) return Shutdown();
    // Only now is the next request read, which may already be waiting in buffer_.
    DoRead();
  }

  void WriteError(int status, const char* text) {
    HttpAnswer answer;
    answer.status = status;
    answer.SetHeader("Content-Type", "text/plain; charset=utf-8");
    answer.body = text;
    // Where the refused message ends is not known, so the connection cannot be reused. head_ is
    // cleared because it still describes an earlier request and could suppress the error text.
    keep_alive_ = false;
    head_ = false;
    core_->outstanding.fetch_add(1);
    Write(std::move(answer), nullptr);
  }

  void Shutdown() {
    beast::error_code ec;
    // Ends the sending side only, after what was already written; the socket itself closes when
    // the session is destroyed.
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  }

  beast::tcp_stream stream_;
  std::shared_ptr<PushCore> core_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  unsigned version_ = 11;
  bool keep_alive_ = true;
  bool head_ = false;
};

}  // namespace

struct WebServer::Instance {
  std::shared_ptr<PushCore> core;
  std::shared_ptr<AcceptLoop> listener;
  std::vector<std::thread> threads;
  uint16_t port = 0;
};

WebServer::WebServer(WebServerHandlers handlers, WebServerLimits limits, int io_threads)
    : handlers_(std::move(handlers)), limits_(limits), io_threads_(io_threads < 1 ? 1 : io_threads) {}

WebServer::~WebServer() { Stop(std::chrono::milliseconds(0)); }

bool WebServer::running() const { return instance_ != nullptr; }

uint16_t WebServer::port() const { return instance_ ? instance_->port : 0; }

platform::Status WebServer::Start(const std::string& address) {
  if (instance_) return platform::Status::Error(-1, "server already running");
  auto core = std::make_shared<PushCore>();
  core->handlers = handlers_;
  core->limits = limits_;
  std::optional<tcp::acceptor> acceptor;
  platform::Status s = OpenAcceptor(core->ioc, address, &acceptor);
  if (!s.ok()) return s;
  auto instance = std::make_unique<Instance>();
  // Read before the acceptor is moved. It is the port really bound, also when the address asked
  // for port 0.
  instance->port = acceptor->local_endpoint().port();
  instance->core = core;
  instance->listener = std::make_shared<AcceptLoop>(
      core->ioc, std::move(*acceptor), [core](tcp::socket socket) {
        beast::error_code ec;
        // Small packets go out at once instead of being held back to be merged. A failure is
        // ignored, as the connection works without it.
        socket.set_option(tcp::no_delay(true), ec);
        auto session = std::make_shared<Session>(std::move(socket), core);
        std::weak_ptr<Session> weak = session;
        core->Track(session, [weak]() {
          if (auto s = weak.lock()) s->ForceClose();
        });
        session->Run();
      });
  instance->listener->Run();
  core->work.emplace(core->ioc.get_executor());
  for (int i = 0; i < io_threads_; ++i) {
    instance->threads.emplace_back([core]() { core->ioc.run(); });
  }
  // Set last, so that a failed Start leaves the server stopped and it can be started again.
  instance_ = std::move(instance);
  return platform::Status::Ok();
}

// Lets owed answers and frames out for up to `grace`, then shuts the gate, ends the threads and
// closes what is left. It joins the server's threads, so it must not be called from one of them.
// With no running instance it does nothing.
void WebServer::Stop(std::chrono::milliseconds grace) {
  if (!instance_) return;
  std::unique_ptr<Instance> instance = std::move(instance_);
  auto core = instance->core;
  {
    std::mutex m;
    std::condition_variable cv;
    bool closed = false;
    net::post(instance->listener->executor(), [&]() {
      instance->listener->Close();
      std::lock_guard<std::mutex> lock(m);
      closed = true;
      cv.notify_one();
    });
    std::unique_lock<std::mutex> lock(m);
    cv.wait_for(lock, std::chrono::seconds(1), [&] { return closed; });
  }
  auto deadline = std::chrono::steady_clock::now() + grace;
  // A grace of zero skips the wait. Otherwise the count is polled every 10 ms, and at the deadline
  // Stop goes on even if something is still owed.
  while (core->outstanding.load() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  {
    std::lock_guard<std::mutex> lock(core->gate_mutex);
    core->open = false;
  }
  core->work.reset();
  core->ioc.stop();
  for (auto& t : instance->threads) t.join();
  instance->listener->Close();
  std::vector<std::function<void()>> closers;
  {
    std::lock_guard<std::mutex> lock(core->connections_mutex);
    // Taken out under the lock and called without it, since closing runs the links' closed
    // handlers. The threads are joined by now, which ForceClose requires outside the strand.
    for (auto& entry : core->connections) closers.push_back(std::move(entry.second));
    core->connections.clear();
  }
  for (auto& close : closers) close();
  // Run the aborted operations' completions so that every connection ends.
  core->ioc.restart();
  // The restart is needed because a stopped io_context runs nothing. One completion can queue
  // another, so polling goes on until a pass finds none ready.
  while (core->ioc.poll() > 0) {
  }
}

}  // namespace pelquin::webapi::push
