// The server core over real sockets, plain and TLS alike: the fixed headers
// and the HEAD rule, limits and unparsable requests, and the WebSocket
// upgrade hooks.
#include "net/server.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "net/connection_census.h"
#include "net/http_date.h"
#include "support/http2_client.h"
#include "support/http_client.h"
#include "support/service_process.h"

namespace pelquin::net {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

struct Seen {
  std::mutex mutex;
  std::vector<std::string> targets;
};

// A server whose handler answers "hello" (or the status named in the
// path, "/status/204"), with a 16-byte body limit on POST /small.
ServerHooks EchoHooks(std::shared_ptr<Seen> seen) {
  ServerHooks hooks;
  hooks.handle = [seen](std::shared_ptr<HttpRequest> request, Responder respond) {
    {
      std::lock_guard<std::mutex> lock(seen->mutex);
      seen->targets.push_back(request->target);
    }
    HttpAnswer answer;
    answer.SetHeader("Content-Type", "text/plain");
    answer.body = "hello";
    std::string_view path = request->Path();
    if (path.starts_with("/status/")) answer.status = std::stoi(std::string(path.substr(8)));
    respond(std::move(answer), nullptr);
  };
  hooks.body_limit = [](const std::string& method, std::string_view target) -> uint64_t {
    return method == "POST" && target == "/small" ? 16 : kDefaultBodyLimit;
  };
  return hooks;
}

class ServerCoreTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (tls()) {
      auto* env = platform::Env::Default();
      ASSERT_TRUE(env->MakeTempFolder("pelquin-net-", &folder_).ok());
      ASSERT_TRUE(testing::MakeTestCertificate(folder_));
      files_ = TlsFiles{env->JoinPath(folder_, "server.crt"), env->JoinPath(folder_, "server.key")};
    }
  }
  void TearDown() override {
    if (folder_.empty()) return;
    platform::Env::Default()->RemoveFile(files_.certificate_chain);
    platform::Env::Default()->RemoveFile(files_.private_key);
  }
  bool tls() const { return GetParam(); }

  void Start(ServerHooks hooks) {
    server_ = std::make_unique<Server>(std::move(hooks), 2);
    ASSERT_TRUE(server_->Start("127.0.0.1:0", tls() ? &files_ : nullptr).ok());
  }
  testing::HttpResult Send(const std::string& raw, bool head = false) {
    testing::HttpOptions options;
    options.tls = tls();
    options.head = head;
    options.timeout_ms = 60000;  // a loaded machine with the sanitizers is slow
    return testing::SendRaw(server_->port(), raw, options);
  }

  std::string folder_;
  TlsFiles files_;
  std::unique_ptr<Server> server_;
};

TEST_P(ServerCoreTest, EveryAnswerCarriesTheFixedHeadersAndHeadTellsTheSize) {
  auto seen = std::make_shared<Seen>();
  Start(EchoHooks(seen));

  struct Case {
    const char* name;
    std::string raw;
    bool head;
    int status;
    const char* content_length;  // nullptr: none
    std::string body;
  };
  const Case cases[] = {
      {"get", "GET /x HTTP/1.1\r\nHost: a\r\n\r\n", false, 200, "5", "hello"},
      {"head", "HEAD /x HTTP/1.1\r\nHost: a\r\n\r\n", true, 200, "5", ""},
      {"no content", "GET /status/204 HTTP/1.1\r\nHost: a\r\n\r\n", true, 204, nullptr, ""},
      {"not modified", "GET /status/304 HTTP/1.1\r\nHost: a\r\n\r\n", true, 304, nullptr, ""},
      {"body over the route's limit",
       "POST /small HTTP/1.1\r\nHost: a\r\nContent-Length: 17\r\n\r\n12345678901234567", false,
       413, "24", "Request Entity Too Large"},
      {"body within another route's limit",
       "POST /other HTTP/1.1\r\nHost: a\r\nContent-Length: 17\r\n\r\n12345678901234567", false,
       200, "5", "hello"},
      {"unparsable request line", "GET\x01/ HTTP/1.1\r\n\r\n", false, 400, "11", "Bad Request"},
  };
  for (const Case& c : cases) {
    testing::HttpResult r = Send(c.raw, c.head);
    ASSERT_TRUE(r.ok) << c.name << ": " << r.error;
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.Header("X-Content-Type-Options"), "nosniff") << c.name;
    EXPECT_TRUE(r.HasHeader("Date")) << c.name;
    EXPECT_EQ(r.HasHeader("Content-Length"), c.content_length != nullptr) << c.name;
    if (c.content_length) EXPECT_EQ(r.Header("Content-Length"), c.content_length) << c.name;
    EXPECT_EQ(r.body, c.body) << c.name;
  }
}

// What the handler reads of a request: its fields' values without their
// outer blanks, and a chunked body whole, held to the route's limit as it
// comes.
TEST_P(ServerCoreTest, HandlersSeeTrimmedFieldsAndChunkedBodiesWhole) {
  ServerHooks hooks = EchoHooks(std::make_shared<Seen>());
  hooks.handle = [](std::shared_ptr<HttpRequest> request, Responder respond) {
    HttpAnswer answer;
    answer.body = request->method + " " + request->target + " [" + request->Header("x-note") +
                  "] " + request->body;
    respond(std::move(answer), nullptr);
  };
  Start(std::move(hooks));

  testing::HttpResult whole = Send(
      "POST /other HTTP/1.1\r\nHost: a\r\nX-Note: \t two words  \r\n"
      "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n");
  ASSERT_TRUE(whole.ok) << whole.error;
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, "POST /other [two words] hello world");

  testing::HttpResult over = Send(
      "POST /small HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n"
      "a\r\n0123456789\r\na\r\n0123456789\r\n0\r\n\r\n");
  ASSERT_TRUE(over.ok) << over.error;
  EXPECT_EQ(over.status, 413);
}

TEST_P(ServerCoreTest, AbsoluteTargetsReachTheHandlerInOriginForm) {
  auto seen = std::make_shared<Seen>();
  Start(EchoHooks(seen));
  ASSERT_EQ(Send("GET http://localhost:1/api/Version?a=1 HTTP/1.1\r\nHost: a\r\n\r\n").status, 200);
  ASSERT_EQ(Send("GET http://localhost:1 HTTP/1.1\r\nHost: a\r\n\r\n").status, 200);
  std::lock_guard<std::mutex> lock(seen->mutex);
  EXPECT_EQ(seen->targets, (std::vector<std::string>{"/api/Version?a=1", "/"}));
}

// Blocking work handed off by the core, run on threads of the test's own
// (never the server's I/O threads), counted.
class SideWorkers {
 public:
  ~SideWorkers() { Join(); }
  std::function<void(std::function<void()>)> Hook() {
    return [this](std::function<void()> work) {
      std::lock_guard<std::mutex> lock(mutex_);
      ++submitted_;
      threads_.emplace_back(std::move(work));
    };
  }
  int submitted() {
    std::lock_guard<std::mutex> lock(mutex_);
    return submitted_;
  }
  void Join() {
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
  }

 private:
  std::mutex mutex_;
  std::vector<std::thread> threads_;
  int submitted_ = 0;
};

TEST_P(ServerCoreTest, FileBodiesAreReadOffTheIoThreadsAndGoOutWhole) {
  auto* env = platform::Env::Default();
  std::string folder;
  ASSERT_TRUE(env->MakeTempFolder("pelquin-net-file-", &folder).ok());
  const std::string path = env->JoinPath(folder, "big.bin");
  std::string content(1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 7919) >> 3);
  ASSERT_TRUE(env->WriteFile(path, content, platform::FileAccess::kEveryone).ok());
  std::unique_ptr<platform::RandomAccessFile> opened;
  ASSERT_TRUE(env->NewRandomAccessFile(path, &opened).ok());
  std::shared_ptr<const platform::RandomAccessFile> file = std::move(opened);

  SideWorkers workers;
  ServerHooks hooks;
  hooks.handle = [file](std::shared_ptr<HttpRequest> request, Responder respond) {
    HttpAnswer answer;
    if (request->Path() == "/whole") answer.file_body = FileBody{file, 0, file->Size()};
    if (request->Path() == "/part") answer.file_body = FileBody{file, 100000, 70000};
    if (request->Path() == "/short") answer.file_body = FileBody{file, 0, file->Size() + 1};
    respond(std::move(answer), nullptr);
  };
  hooks.run_blocking = workers.Hook();
  Start(std::move(hooks));

  testing::HttpResult whole = Send("GET /whole HTTP/1.1\r\nHost: a\r\n\r\n");
  ASSERT_TRUE(whole.ok) << whole.error;
  EXPECT_EQ(whole.Header("Content-Length"), std::to_string(content.size()));
  EXPECT_TRUE(whole.body == content) << "the body differs from the file";
  // 64 KB pieces, each read by a side worker.
  EXPECT_GE(workers.submitted(), static_cast<int>(content.size() / (64 * 1024)));
  testing::HttpResult head = Send("HEAD /whole HTTP/1.1\r\nHost: a\r\n\r\n", true);
  EXPECT_EQ(head.Header("Content-Length"), std::to_string(content.size()));
  EXPECT_EQ(head.body, "");
  testing::HttpResult part = Send("GET /part HTTP/1.1\r\nHost: a\r\n\r\n");
  EXPECT_TRUE(part.body == content.substr(100000, 70000)) << "the part differs";

  testing::HttpResult cut = Send("GET /short HTTP/1.1\r\nHost: a\r\n\r\n");
  EXPECT_FALSE(cut.ok);
  // Ended by the server, not given up on by the client.
  EXPECT_TRUE(cut.error.starts_with("read: ")) << cut.error;

  if (tls()) {
    // HTTP/2: the same pieces, several streams at once on one connection; a
    // file shorter than announced resets its own stream only.
    const int before = workers.submitted();
    testing::Http2Client client(server_->port());
    ASSERT_TRUE(client.connected()) << client.error();
    const int32_t first = client.Get("/whole");
    const int32_t second = client.Get("/part");
    const int32_t short_one = client.Get("/short");
    ASSERT_TRUE(client.RunUntil([&] {
      return client.response(first).ended && client.response(second).ended &&
             client.response(short_one).ended;
    }, std::chrono::seconds(60)));
    EXPECT_EQ(client.response(first).error_code, 0u);
    EXPECT_TRUE(client.response(first).body == content) << "the HTTP/2 body differs";
    EXPECT_TRUE(client.response(second).body == content.substr(100000, 70000));
    EXPECT_NE(client.response(short_one).error_code, 0u);
    EXPECT_GE(workers.submitted() - before, static_cast<int>(content.size() / (64 * 1024)));
    const int32_t again = client.Get("/part");
    ASSERT_TRUE(client.RunUntil([&] { return client.response(again).ended; }));
    EXPECT_TRUE(client.response(again).body == content.substr(100000, 70000));
  }
  server_->Stop();
  workers.Join();
  env->RemoveFile(path);
}

// A WebSocket client on the test's own thread, plain or TLS.
class WebSocketClient {
 public:
  explicit WebSocketClient(bool tls) : tls_(tls), ssl_(asio::ssl::context::tls_client) {}

  // The handshake's outcome; the answer's headers land in `response`.
  beast::error_code Connect(uint16_t port, websocket::response_type* response) {
    tcp::resolver resolver(ioc_);
    auto endpoints = resolver.resolve("127.0.0.1", std::to_string(port));
    beast::error_code ec;
    if (tls_) {
      secure_.emplace(ioc_, ssl_);
      asio::connect(beast::get_lowest_layer(*secure_), endpoints, ec);
      if (!ec) secure_->next_layer().handshake(asio::ssl::stream_base::client, ec);
      if (!ec) secure_->handshake(*response, "127.0.0.1", "/socket", ec);
    } else {
      plain_.emplace(ioc_);
      asio::connect(plain_->next_layer(), endpoints, ec);
      if (!ec) plain_->handshake(*response, "127.0.0.1", "/socket", ec);
    }
    return ec;
  }
  void Send(const std::string& text) {
    if (tls_) {
      secure_->write(asio::buffer(text));
    } else {
      plain_->write(asio::buffer(text));
    }
  }
  std::string Receive() {
    beast::flat_buffer buffer;
    beast::error_code ec;
    if (tls_) {
      secure_->read(buffer, ec);
    } else {
      plain_->read(buffer, ec);
    }
    return ec ? "error: " + ec.message() : beast::buffers_to_string(buffer.data());
  }

 private:
  bool tls_;
  asio::io_context ioc_;
  asio::ssl::context ssl_;
  std::optional<websocket::stream<tcp::socket>> plain_;
  std::optional<websocket::stream<asio::ssl::stream<tcp::socket>>> secure_;
};

TEST_P(ServerCoreTest, UpgradeHooksDecideAndTheLinkCarriesTextBothWays) {
  auto seen = std::make_shared<Seen>();
  ServerHooks hooks = EchoHooks(seen);
  std::atomic<bool> refuse{true};
  hooks.check_upgrade = [&refuse](const HttpRequest& request) {
    HttpAnswer answer;
    answer.status = refuse ? 403 : 101;
    answer.SetHeader("X-Decided-For", std::string(request.Path()));
    return answer;
  };
  std::promise<std::string> closed;
  hooks.upgraded = [&closed](const HttpRequest&, const HttpAnswer&,
                             std::shared_ptr<WebSocketLink> link) {
    std::weak_ptr<WebSocketLink> weak = link;
    link->SetReceiver(
        [weak](std::string text) {
          if (auto l = weak.lock()) l->SendText(std::make_shared<const std::string>("echo " + text));
        },
        [&closed]() { closed.set_value("closed"); });
  };
  Start(std::move(hooks));

  {  // refused: the hook's answer as plain HTTP
    WebSocketClient client(tls());
    websocket::response_type response;
    EXPECT_TRUE(client.Connect(server_->port(), &response));
    EXPECT_EQ(response.result_int(), 403u);
    EXPECT_EQ(response["X-Content-Type-Options"], "nosniff");
  }
  refuse = false;
  {
    WebSocketClient client(tls());
    websocket::response_type response;
    ASSERT_FALSE(client.Connect(server_->port(), &response));
    EXPECT_EQ(response["X-Decided-For"], "/socket");
    client.Send("one");
    client.Send("two");
    EXPECT_EQ(client.Receive(), "echo one");
    EXPECT_EQ(client.Receive(), "echo two");
  }  // the client goes away without a close frame
  auto ended = closed.get_future();
  ASSERT_EQ(ended.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // Plain requests still reach the handler, not the upgrade hook.
  EXPECT_EQ(Send("GET /x HTTP/1.1\r\nHost: a\r\n\r\n").body, "hello");
}

// A caller that sends a request and waits, its connection open. The
// request goes out in two writes, as a client that writes the head and its
// end apart does: the second may come while the server reads the first,
// and the reactor then reports a readiness for bytes already read.
class WaitingCaller {
 public:
  WaitingCaller(bool tls, uint16_t port) : ssl_(asio::ssl::context::tls_client) {
    tcp::endpoint server(asio::ip::make_address("127.0.0.1"), port);
    const std::string head = "GET /wait HTTP/1.1\r\nHost: a\r\nX-Pad: " + std::string(4000, 'p');
    const std::string end = "\r\n\r\n";
    beast::error_code ec;
    if (tls) {
      secure_.emplace(ioc_, ssl_);
      secure_->next_layer().connect(server, ec);
      if (!ec) secure_->next_layer().set_option(tcp::no_delay(true), ec);
      if (!ec) secure_->handshake(asio::ssl::stream_base::client, ec);
      if (!ec) asio::write(*secure_, asio::buffer(head), ec);
      if (!ec) asio::write(*secure_, asio::buffer(end), ec);
    } else {
      plain_.emplace(ioc_);
      plain_->connect(server, ec);
      if (!ec) plain_->set_option(tcp::no_delay(true), ec);
      if (!ec) asio::write(*plain_, asio::buffer(head), ec);
      if (!ec) asio::write(*plain_, asio::buffer(end), ec);
    }
    sent_ = !ec;
  }
  bool sent() const { return sent_; }

 private:
  asio::io_context ioc_;
  asio::ssl::context ssl_;
  std::optional<tcp::socket> plain_;
  std::optional<asio::ssl::stream<tcp::socket>> secure_;
  bool sent_ = false;
};

// While an answer is owed, the session watches its connection for a
// hang-up. The wait for readability may complete with nothing to read (a
// readiness reported for the request's own bytes, already taken); a watch
// that then waits for a byte holds the I/O thread, and a stop joining it
// never returns. Many rounds of fresh connections make that race likely;
// every stop must return at once.
TEST_P(ServerCoreTest, StopWithAnswersOwedNeverWaitsOnTheirCallers) {
  constexpr int kRounds = 150;
  constexpr int kCallers = 8;
  struct Owed {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Responder> responders;  // held, never answered
  };
  for (int round = 0; round < kRounds; ++round) {
    auto owed = std::make_shared<Owed>();
    ServerHooks hooks;
    hooks.handle = [owed](std::shared_ptr<HttpRequest>, Responder respond) {
      std::lock_guard<std::mutex> lock(owed->mutex);
      owed->responders.push_back(std::move(respond));
      owed->arrived.notify_all();
    };
    Server server(std::move(hooks), 1);
    ASSERT_TRUE(server.Start("127.0.0.1:0", tls() ? &files_ : nullptr).ok());
    std::vector<std::unique_ptr<WaitingCaller>> callers;
    for (int i = 0; i < kCallers; ++i) {
      callers.push_back(std::make_unique<WaitingCaller>(tls(), server.port()));
      ASSERT_TRUE(callers.back()->sent()) << "round " << round;
    }
    {
      std::unique_lock<std::mutex> lock(owed->mutex);
      ASSERT_TRUE(owed->arrived.wait_for(lock, std::chrono::seconds(10), [&] {
        return owed->responders.size() == kCallers;
      })) << "round " << round;
    }
    // Let the watches settle in: stale readiness is reported on the next
    // turn of the reactor.
    std::this_thread::sleep_for(std::chrono::milliseconds(round % 3));
    auto stop = std::async(std::launch::async, [&server] { server.Stop(std::chrono::milliseconds(0)); });
    if (stop.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      // The I/O thread is held: nothing can end it, so end the test here
      // with its name rather than hang until the test's time limit.
      std::fprintf(stderr, "round %d: Server::Stop did not return; an I/O thread waits\n", round);
      std::fflush(stderr);
      std::_Exit(1);
    }
    std::lock_guard<std::mutex> lock(owed->mutex);
    owed->responders.clear();  // they hold the server's core, which holds the hooks
  }
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, ServerCoreTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Tls" : "Plain"; });

// The bytes of answers as they go out, pipelined on one connection and
// served by one I/O thread: each answer in its request's order, whole and
// alone (nothing of the one before it), the handler's values without their
// outer blanks, the server's own Date, X-Content-Type-Options and
// Content-Length in place of any the handler set, and a Connection field
// where the connection's fate differs from its version's default.
TEST(ServerAnswerBytesTest, PipelinedAnswersGoOutInOrderEachWithItsOwnHead) {
  ServerHooks hooks;
  hooks.handle = [](std::shared_ptr<HttpRequest> request, Responder respond) {
    HttpAnswer answer;
    answer.SetHeader("Content-Type", "text/plain");
    answer.SetHeader("X-Padded", " \tpadded\t ");
    answer.SetHeader("Content-Length", "999");
    answer.SetHeader("date", "Sun, 06 Nov 1994 08:49:37 GMT");
    std::string_view path = request->Path();
    // A body larger than a head goes out beside it, not in its buffer.
    answer.body = path == "/large" ? std::string(20000, 'x') : std::string(path);
    respond(std::move(answer), nullptr);
  };
  Server server(std::move(hooks), 1);
  ASSERT_TRUE(server.Start("127.0.0.1:0").ok());

  asio::io_context ioc;
  tcp::socket socket(ioc);
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.port()));
  asio::write(socket, asio::buffer(std::string(
                          "GET /first HTTP/1.1\r\nHost: a\r\n\r\n"
                          "GET /large HTTP/1.1\r\nHost: a\r\n\r\n"
                          "HEAD /third HTTP/1.1\r\nHost: a\r\n\r\n"
                          "GET /old HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"
                          "GET /last HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n")));
  std::string received;
  beast::error_code ec;
  char chunk[4096];
  while (!ec) received.append(chunk, socket.read_some(asio::buffer(chunk), ec));
  ASSERT_EQ(ec, asio::error::eof);

  // Every Date is the server's, and a current one.
  const std::string date_field = "Date: ";
  size_t dates = 0;
  for (size_t at = received.find(date_field); at != std::string::npos;
       at = received.find(date_field, at)) {
    const size_t end = received.find("\r\n", at);
    const std::string date = received.substr(at + date_field.size(), end - at - date_field.size());
    const std::optional<int64_t> seconds = ParseHttpDate(date);
    ASSERT_TRUE(seconds) << date;
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    EXPECT_LE(std::llabs(*seconds - now), 60) << date;
    received.replace(at + date_field.size(), date.size(), "D");
    ++dates;
    at += date_field.size();
  }
  EXPECT_EQ(dates, 5u);

  auto head = [](const char* version, const char* connection, size_t length) {
    return std::string(version) + " 200 OK\r\n" + connection +
           "Content-Type: text/plain\r\nX-Padded: padded\r\nDate: D\r\n"
           "X-Content-Type-Options: nosniff\r\nContent-Length: " +
           std::to_string(length) + "\r\n\r\n";
  };
  const std::string expected = head("HTTP/1.1", "", 6) + "/first" +
                               head("HTTP/1.1", "", 20000) + std::string(20000, 'x') +
                               head("HTTP/1.1", "", 6) +
                               head("HTTP/1.0", "Connection: keep-alive\r\n", 4) + "/old" +
                               head("HTTP/1.1", "Connection: close\r\n", 5) + "/last";
  EXPECT_EQ(received, expected);
  server.Stop();
}

// The connection limits follow the descriptors the process may hold,
// between a floor and a ceiling; one address gets half.
TEST(ServerLimitsTest, ConnectionLimitsFollowTheDescriptors) {
  const ConnectionLimits before = CurrentConnectionLimits();
  EXPECT_EQ(before.total, 640u) << "a process's default, sized for 1024 descriptors";
  struct Case {
    size_t descriptors, total;
  };
  for (const Case& c : {Case{1024, 640}, Case{0, 64}, Case{400, 64},
                        Case{kDescriptorsForMostConnections, kMostConnections},
                        Case{1 << 20, kMostConnections}}) {
    ConnectionLimits limits = SizeConnectionLimits(c.descriptors);
    EXPECT_EQ(limits.total, c.total) << c.descriptors << " descriptors";
    EXPECT_EQ(limits.per_address, c.total / 2) << c.descriptors << " descriptors";
  }
  SizeConnectionLimits(1024);
}

// One client address may hold only so many connections: one more is
// closed as it comes, and served again once an earlier one has ended.
TEST(ServerLimitsTest, AClientAddressHoldsABoundedNumberOfConnections) {
  // Small limits, so that the test holds few sockets.
  const size_t per_address = SizeConnectionLimits(kDescriptorsBesideConnections + 64).per_address;
  ASSERT_EQ(per_address, 32u);
  Server server(EchoHooks(std::make_shared<Seen>()));
  ASSERT_TRUE(server.Start("127.0.0.1:0").ok());
  asio::io_context ioc;
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), server.port());
  // Whether a new connection gets an answer (false: closed unanswered).
  auto answered = [&](tcp::socket& socket) {
    beast::error_code ec;
    socket.connect(endpoint, ec);
    if (ec) return false;
    asio::write(socket, asio::buffer(std::string("GET /x HTTP/1.1\r\nHost: x\r\n\r\n")), ec);
    std::string reply(256, '\0');
    size_t n = socket.read_some(asio::buffer(reply), ec);
    return !ec && reply.substr(0, std::min<size_t>(n, 12)) == "HTTP/1.1 200";
  };
  std::vector<std::unique_ptr<tcp::socket>> held;
  for (size_t i = 0; i < per_address; ++i) {
    held.push_back(std::make_unique<tcp::socket>(ioc));
    ASSERT_TRUE(answered(*held.back())) << "connection " << i;
  }
  tcp::socket refused(ioc);
  EXPECT_FALSE(answered(refused));

  held.front()->close();
  held.erase(held.begin());
  bool served_again = false;
  for (int attempt = 0; attempt < 100 && !served_again; ++attempt) {
    tcp::socket again(ioc);
    served_again = answered(again);
    if (!served_again) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(served_again);
  server.Stop();
  SizeConnectionLimits(1024);
}

}  // namespace
}  // namespace pelquin::net
