// The HTTP and HTTPS server on Boost.Beast, in the shape of Beast's
// advanced server example: a listener accepting on a strand per connection,
// one session per connection, a CRTP base shared by the plain and TLS kinds.
#include "webapi/http_server.h"

#include "webapi/http_response.h"
#include "webapi/listen_socket.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <atomic>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace pelquin::webapi {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

namespace {

// Header fields; the request line may add a target of up to kTargetLimit,
// since the face and fingerprint endpoints take photos and features in
// their query.
constexpr std::size_t kHeaderLimit = 16 * 1024;
constexpr std::size_t kTargetLimit = 1024 * 1024;
constexpr auto kIdleTimeout = std::chrono::seconds(120);
constexpr auto kWriteTimeout = std::chrono::seconds(60);
constexpr auto kHandshakeTimeout = std::chrono::seconds(30);

platform::Status FromError(const beast::error_code& ec, const std::string& context) {
  return platform::Status::Error(ec.value() == 0 ? -1 : ec.value(), context + ": " + ec.message());
}

// Calls the write callback exactly once: with the write's outcome, or,
// when the answer never reaches a connection, with an error.
class WriteGuard {
 public:
  explicit WriteGuard(WrittenCallback callback) : callback_(std::move(callback)) {}
  ~WriteGuard() { Done(platform::Status::Error(-1, "connection closed")); }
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

}  // namespace

// What the listener, the sessions and the answers of running handlers share.
struct ServerCore {
  std::shared_ptr<const Router> router;
  net::io_context ioc;
  std::optional<ssl::context> tls;
  std::atomic<int> active_requests{0};
  // Keeps the I/O threads running while handlers work and nothing else is
  // pending (after the acceptor has closed at stop, for one).
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work;

  // Closed at stop: answers of handlers still running then are dropped.
  std::mutex gate_mutex;
  bool open = true;

  // Every connection and how to close it at a stop; ended ones are
  // forgotten as new ones come, so that a long run does not grow the list.
  std::mutex sessions_mutex;
  std::vector<std::pair<std::weak_ptr<void>, std::function<void()>>> connections;

  void Track(std::weak_ptr<void> owner, std::function<void()> force_close) {
    std::lock_guard<std::mutex> lock(sessions_mutex);
    std::erase_if(connections, [](const auto& entry) { return entry.first.expired(); });
    connections.emplace_back(std::move(owner), std::move(force_close));
  }

  explicit ServerCore(std::shared_ptr<const Router> r) : router(std::move(r)) {}
};

namespace {

// The origin form ("/api/Version?x") of a target that may come in absolute
// form ("http://localhost:8989/api/Version?x"), as proxies send it.
std::string OriginForm(std::string_view target) {
  if (target.empty() || target[0] == '/') return std::string(target);
  size_t scheme_end = target.find("://");
  if (scheme_end == std::string_view::npos) return std::string(target);
  size_t path = target.find_first_of("/?", scheme_end + 3);
  if (path == std::string_view::npos) return "/";
  if (target[path] == '?') return "/" + std::string(target.substr(path));
  return std::string(target.substr(path));
}

std::shared_ptr<HttpRequest> ToRequest(http::request<http::string_body>&& message) {
  auto request = std::make_shared<HttpRequest>();
  request->method = std::string(message.method_string());
  request->target = OriginForm(message.target());
  for (const auto& field : message) {
    request->headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  request->body = std::move(message.body());
  return request;
}

template <class Derived>
class Session {
 public:
  explicit Session(std::shared_ptr<ServerCore> core) : core_(std::move(core)) {}

 protected:
  Derived& derived() { return static_cast<Derived&>(*this); }

  // The request line first, so that a long target (up to kTargetLimit)
  // does not widen the limit of the header fields; then the header, so
  // that the body is limited by what its route takes.
  void DoRead() {
    parser_.emplace();
    // No limit while the header is read (Beast's own would refuse a large
    // declared body before the route is known); OnHeader sets the route's.
    parser_->body_limit(boost::none);
    beast::get_lowest_layer(derived().stream()).expires_after(kIdleTimeout);
    ReadRequestLine();
  }

 private:
  void ReadRequestLine() {
    std::string_view data(static_cast<const char*>(buffer_.data().data()), buffer_.size());
    size_t line_end = data.find("\r\n");
    if (line_end != std::string_view::npos) {
      // Beast refuses single fields of 64 KB or more by throwing: the
      // limit of the fields keeps every one far below that.
      parser_->header_limit(static_cast<std::uint32_t>(line_end + 2 + kHeaderLimit));
      return http::async_read_header(
          derived().stream(), buffer_, *parser_,
          beast::bind_front_handler(&Session::OnHeader, derived().shared_from_this()));
    }
    if (buffer_.size() > kTargetLimit + 64) return WriteError(431, "Request Header Fields Too Large");
    derived().stream().async_read_some(
        buffer_.prepare(64 * 1024),
        [self = derived().shared_from_this()](beast::error_code ec, std::size_t n) {
          if (ec == net::error::eof && self->buffer_.size() == 0) ec = http::error::end_of_stream;
          if (ec) return self->OnRead(ec, 0);
          self->buffer_.commit(n);
          self->ReadRequestLine();
        });
  }

  void OnHeader(beast::error_code ec, std::size_t) {
    if (ec) return OnRead(ec, 0);
    const auto& message = parser_->get();
    const std::uint64_t limit = core_->router->BodyLimit(std::string(message.method_string()),
                                                         OriginForm(message.target()));
    // The parser checks a declared length only with the header, before it
    // knows the route: check it here; chunked bodies meet the limit as they come.
    if (parser_->content_length() && *parser_->content_length() > limit) {
      return OnRead(http::error::body_limit, 0);
    }
    parser_->body_limit(limit);
    http::async_read(derived().stream(), buffer_, *parser_,
                     beast::bind_front_handler(&Session::OnRead, derived().shared_from_this()));
  }

  void OnRead(beast::error_code ec, std::size_t) {
    if (ec == http::error::end_of_stream) return derived().DoClose();
    if (ec == http::error::header_limit) {
      return WriteError(431, "Request Header Fields Too Large");
    }
    if (ec == http::error::body_limit) return WriteError(413, "Request Entity Too Large");
    if (ec && ec.category() == http::make_error_code(http::error::bad_method).category()) {
      return WriteError(400, "Bad Request");
    }
    if (ec) return;  // timed out, reset, closed

    auto message = parser_->release();
    version_ = message.version();
    keep_alive_ = message.keep_alive();
    head_ = message.method() == http::verb::head;
    beast::get_lowest_layer(derived().stream()).expires_never();

    core_->active_requests.fetch_add(1);
    answer_pending_ = true;
    dispatching_thread_ = std::this_thread::get_id();
    std::shared_ptr<HttpRequest> request = ToRequest(std::move(message));
    caller_gone_ = request->caller_gone;
    core_->router->Dispatch(std::move(request), MakeResponder());
    dispatching_thread_ = std::thread::id();
    // Bytes already here are the next request, not a hang-up.
    if (answer_pending_ && buffer_.size() == 0) WatchForHangUp();
  }

  // While a handler works on a worker, the connection is not read. A caller
  // that hangs up meanwhile is seen here, so that a handler waiting for a
  // card stops waiting (and gives the reader back) at its next pause. TLS
  // peers that send close_notify first are not told from pipelined data.
  void WatchForHangUp() {
    const uint64_t generation = ++watch_generation_;
    auto& socket = beast::get_lowest_layer(derived().stream()).socket();
    socket.async_wait(tcp::socket::wait_read, [self = derived().shared_from_this(),
                                               generation](beast::error_code ec) {
      if (ec || generation != self->watch_generation_ || !self->answer_pending_) return;
      char byte;
      beast::error_code peek_error;
      auto& peer = beast::get_lowest_layer(self->stream()).socket();
      size_t n = peer.receive(net::buffer(&byte, 1), tcp::socket::message_peek, peek_error);
      if (n == 0 || peek_error) self->caller_gone_->store(true);
    });
  }

  Responder MakeResponder() {
    // Holding the core keeps the io_context alive for a handler that
    // answers after the server has stopped; the gate then drops the answer.
    struct Target {
      std::shared_ptr<ServerCore> core;
      std::shared_ptr<Derived> session;
    };
    auto target = std::make_shared<Target>(Target{core_, derived().shared_from_this()});
    return [target](HttpAnswer answer, WrittenCallback written) {
      auto guard = std::make_shared<WriteGuard>(std::move(written));
      auto session = target->session;
      // An inline handler answers on the connection's own strand: write at once.
      if (session->dispatching_thread_.load() == std::this_thread::get_id()) {
        session->Write(std::move(answer), std::move(guard));
        return;
      }
      std::lock_guard<std::mutex> lock(target->core->gate_mutex);
      if (!target->core->open) return;
      net::post(session->stream().get_executor(),
                [session, answer = std::move(answer), guard]() mutable {
                  session->Write(std::move(answer), std::move(guard));
                });
    };
  }

 public:
  void Write(HttpAnswer answer, std::shared_ptr<WriteGuard> guard) {
    if (!answer_pending_) {  // a second answer to one request
      guard->Done(platform::Status::Error(-1, "answer already sent"));
      return;
    }
    answer_pending_ = false;
    ++watch_generation_;
    auto response = std::make_shared<BeastResponse>();
    const bool header_only = FillResponse(std::move(answer), head_, version_, keep_alive_,
                                          response.get());
    beast::get_lowest_layer(derived().stream()).expires_after(kWriteTimeout);
    auto done = [self = derived().shared_from_this(), response, guard](beast::error_code ec,
                                                                        std::size_t) {
      self->OnWrite(ec, guard);
    };
    if (header_only) {
      auto serializer = std::make_shared<http::response_serializer<http::string_body>>(*response);
      http::async_write_header(derived().stream(), *serializer,
                               [serializer, done](beast::error_code ec, std::size_t n) {
                                 done(ec, n);
                               });
      return;
    }
    http::async_write(derived().stream(), *response, std::move(done));
  }

 private:
  void OnWrite(beast::error_code ec, const std::shared_ptr<WriteGuard>& guard) {
    core_->active_requests.fetch_sub(1);
    guard->Done(ec ? FromError(ec, "write") : platform::Status::Ok());
    if (ec) return;
    if (!keep_alive_) return derived().DoClose();
    DoRead();
  }

  // A request that cannot be parsed: a plain answer, then the connection closes.
  void WriteError(int status, const char* text) {
    auto response = std::make_shared<http::response<http::string_body>>();
    response->version(11);
    response->result(static_cast<unsigned>(status));
    response->keep_alive(false);
    response->set(http::field::content_type, "text/plain; charset=utf-8");
    response->set("X-Content-Type-Options", "nosniff");
    response->body() = text;
    response->prepare_payload();
    beast::get_lowest_layer(derived().stream()).expires_after(kWriteTimeout);
    http::async_write(derived().stream(), *response,
                      [self = derived().shared_from_this(), response](beast::error_code ec,
                                                                      std::size_t) {
                        if (!ec) self->DoClose();
                      });
  }

 protected:
  std::shared_ptr<ServerCore> core_;
  beast::flat_buffer buffer_;

 private:
  std::optional<http::request_parser<http::string_body>> parser_;
  unsigned version_ = 11;
  bool keep_alive_ = true;
  bool head_ = false;
  bool answer_pending_ = false;
  uint64_t watch_generation_ = 0;  // a hang-up watch of an older request is void
  std::shared_ptr<std::atomic<bool>> caller_gone_;

 public:
  // The thread running Dispatch on the connection's strand, while it does.
  std::atomic<std::thread::id> dispatching_thread_{};
};

class PlainSession : public Session<PlainSession>,
                     public std::enable_shared_from_this<PlainSession> {
 public:
  PlainSession(tcp::socket&& socket, std::shared_ptr<ServerCore> core)
      : Session(std::move(core)), stream_(std::move(socket)) {}

  beast::tcp_stream& stream() { return stream_; }

  void Run() {
    net::dispatch(stream_.get_executor(),
                  beast::bind_front_handler(&PlainSession::DoRead, shared_from_this()));
  }

  void DoClose() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  }

  // Only while no thread runs the io_context.
  void ForceClose() {
    beast::error_code ec;
    stream_.socket().close(ec);
  }

 private:
  beast::tcp_stream stream_;
};

class TlsSession : public Session<TlsSession>, public std::enable_shared_from_this<TlsSession> {
 public:
  TlsSession(tcp::socket&& socket, ssl::context& context, std::shared_ptr<ServerCore> core)
      : Session(std::move(core)), stream_(std::move(socket), context) {}

  ssl::stream<beast::tcp_stream>& stream() { return stream_; }

  void Run() {
    net::dispatch(stream_.get_executor(), [self = shared_from_this()]() {
      beast::get_lowest_layer(self->stream_).expires_after(kHandshakeTimeout);
      self->stream_.async_handshake(
          ssl::stream_base::server, self->buffer_.data(),
          [self](beast::error_code ec, std::size_t used) {
            if (ec) return;
            self->buffer_.consume(used);
            self->DoRead();
          });
    });
  }

  void DoClose() {
    beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(5));
    stream_.async_shutdown([self = shared_from_this()](beast::error_code) {});
  }

  void ForceClose() {
    beast::error_code ec;
    beast::get_lowest_layer(stream_).socket().close(ec);
  }

 private:
  ssl::stream<beast::tcp_stream> stream_;
};

// Starts a session on an accepted connection and remembers it, so that a
// stop can close it.
void StartSession(const std::shared_ptr<ServerCore>& core, tcp::socket socket) {
  beast::error_code ec;
  socket.set_option(tcp::no_delay(true), ec);
  auto start = [&core](auto session) {
    std::weak_ptr<typename decltype(session)::element_type> weak = session;
    core->Track(session, [weak]() {
      if (auto s = weak.lock()) s->ForceClose();
    });
    session->Run();
  };
  if (core->tls) {
    start(std::make_shared<TlsSession>(std::move(socket), *core->tls, core));
  } else {
    start(std::make_shared<PlainSession>(std::move(socket), core));
  }
}

// Offers only HTTP/1.1 through ALPN: a client that asks for nothing else
// gets no protocol named and speaks HTTP/1.1 as before ALPN.
int SelectAlpn(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in,
               unsigned int inlen, void*) {
  static const unsigned char kHttp11[] = {'h', 't', 't', 'p', '/', '1', '.', '1'};
  for (unsigned int i = 0; i < inlen;) {
    unsigned int len = in[i];
    if (i + 1 + len > inlen) break;
    if (len == sizeof kHttp11 && std::memcmp(in + i + 1, kHttp11, len) == 0) {
      *out = in + i + 1;
      *outlen = static_cast<unsigned char>(len);
      return SSL_TLSEXT_ERR_OK;
    }
    i += 1 + len;
  }
  return SSL_TLSEXT_ERR_NOACK;
}

constexpr const char* kTls12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"
    "DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384";

platform::Status MakeTlsContext(const TlsFiles& files, std::optional<ssl::context>* out) {
  auto* env = platform::Env::Default();
  std::string chain, key;
  platform::Status s = env->ReadFile(files.certificate_chain, &chain);
  if (!s.ok()) return s;
  s = env->ReadFile(files.private_key, &key);
  if (!s.ok()) return s;
  out->emplace(ssl::context::tls_server);
  ssl::context& context = **out;
  context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                      ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                      ssl::context::no_tlsv1_1);
  // TLS 1.2 with forward secrecy and AEAD only (no static RSA key exchange,
  // no CBC with SHA-1); TLS 1.3 keeps OpenSSL's own suites.
  SSL_CTX_set_cipher_list(context.native_handle(), kTls12Ciphers);
  // A key protected by a pass phrase would make OpenSSL ask for it on the
  // terminal and start-up would stop there: no pass phrase is given, so
  // such a key is refused like any unusable one.
  context.set_password_callback(
      [](std::size_t, ssl::context::password_purpose) { return std::string(); });
  beast::error_code ec;
  context.use_certificate_chain(net::buffer(chain), ec);
  if (ec) return FromError(ec, "certificate " + files.certificate_chain);
  context.use_private_key(net::buffer(key), ssl::context::pem, ec);
  if (ec) return FromError(ec, "private key " + files.private_key);
  // Otherwise every handshake would fail while the log says started.
  if (SSL_CTX_check_private_key(context.native_handle()) != 1) {
    ERR_clear_error();
    return platform::Status::Error(-1, "private key " + files.private_key +
                                           " does not match certificate " +
                                           files.certificate_chain);
  }
  SSL_CTX_set_alpn_select_cb(context.native_handle(), SelectAlpn, nullptr);
  return platform::Status::Ok();
}

}  // namespace

struct HttpServer::Instance {
  std::shared_ptr<ServerCore> core;
  std::shared_ptr<AcceptLoop> listener;
  std::vector<std::thread> threads;
  uint16_t port = 0;
};

HttpServer::HttpServer(std::shared_ptr<const Router> router, int io_threads)
    : router_(std::move(router)), io_threads_(io_threads < 1 ? 1 : io_threads) {}

HttpServer::~HttpServer() { Stop(std::chrono::milliseconds(0)); }

bool HttpServer::running() const { return instance_ != nullptr; }

uint16_t HttpServer::port() const { return instance_ ? instance_->port : 0; }

platform::Status HttpServer::Start(const std::string& address, const TlsFiles* tls) {
  if (instance_) return platform::Status::Error(-1, "server already running");
  auto core = std::make_shared<ServerCore>(router_);
  if (tls) {
    platform::Status s = MakeTlsContext(*tls, &core->tls);
    if (!s.ok()) return s;
  }
  std::optional<tcp::acceptor> acceptor;
  platform::Status s = OpenAcceptor(core->ioc, address, &acceptor);
  if (!s.ok()) return s;

  auto instance = std::make_unique<Instance>();
  instance->port = acceptor->local_endpoint().port();
  instance->core = core;
  instance->listener = std::make_shared<AcceptLoop>(
      core->ioc, std::move(*acceptor),
      [core](tcp::socket socket) { StartSession(core, std::move(socket)); });
  instance->listener->Run();
  core->work.emplace(core->ioc.get_executor());
  for (int i = 0; i < io_threads_; ++i) {
    instance->threads.emplace_back([core]() { core->ioc.run(); });
  }
  instance_ = std::move(instance);
  router_->Log(std::string(tls ? " ⇛ https server started on " : " ⇛ http server started on ") +
               address);
  return platform::Status::Ok();
}

void HttpServer::Stop(std::chrono::milliseconds grace) {
  if (!instance_) return;
  std::unique_ptr<Instance> instance = std::move(instance_);
  auto core = instance->core;

  // Free the port first: close the acceptor on its own executor and wait.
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

  // Let running requests finish within the grace.
  auto deadline = std::chrono::steady_clock::now() + grace;
  while (core->active_requests.load() > 0 && std::chrono::steady_clock::now() < deadline) {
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
  // No thread runs the io_context now: close every connection directly.
  std::vector<std::function<void()>> closers;
  {
    std::lock_guard<std::mutex> lock(core->sessions_mutex);
    for (auto& [owner, close] : core->connections) closers.push_back(std::move(close));
    core->connections.clear();
  }
  for (auto& close : closers) close();
  // The closed connections' aborted operations still hold their sessions
  // (and through them the core): run those completions so everything ends.
  core->ioc.restart();
  while (core->ioc.poll() > 0) {
  }
}

}  // namespace pelquin::webapi
