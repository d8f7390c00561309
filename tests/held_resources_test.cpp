// What a caller can hold of the service (descriptors, workers, the reader,
// memory for bodies) is bounded: each test sends one kind of abuse, then
// shows that the service still answers /api/Version and reads a card.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/card_service.h"
#include "support/http2_client.h"
#include "support/reader_service_test.h"

namespace pelquin::testing {
namespace {

using namespace std::chrono_literals;

constexpr uint64_t kSixteenMegabytes = 16 * 1024 * 1024;

// The descriptors a process holds now, from /proc.
int DescriptorCount(int64_t pid) {
  std::error_code ec;
  int n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++n;
  }
  return n;
}

// Sends `raw` over TLS to 127.0.0.1:port, then leaves as a TLS client
// does: close_notify, then the socket is closed. False when it could not
// get that far.
bool SendOverTlsAndLeave(uint16_t port, const std::string& raw) {
  namespace asio = boost::asio;
  asio::io_context ioc;
  asio::ssl::context context(asio::ssl::context::tls_client);
  context.set_verify_mode(asio::ssl::verify_none);
  asio::ssl::stream<asio::ip::tcp::socket> stream(ioc, context);
  boost::system::error_code ec;
  stream.lowest_layer().connect({asio::ip::make_address("127.0.0.1"), port}, ec);
  if (!ec) stream.handshake(asio::ssl::stream_base::client, ec);
  if (!ec) asio::write(stream, asio::buffer(raw), ec);
  if (ec) return false;
  SSL_shutdown(stream.native_handle());  // sends close_notify, waits for nothing
  stream.lowest_layer().close(ec);
  return true;
}

class HeldResourcesTest : public ReaderServiceTest {
 protected:
  void StartWithCertificate(const std::string& reader_port = "1001") {
    ASSERT_TRUE(MakeTestCertificate(svc_.DataFolder()));
    ASSERT_NO_FATAL_FAILURE(StartService(reader_port));
    ASSERT_TRUE(svc_.WaitForLog(" ⇛ https server started on localhost:" +
                                std::to_string(svc_.https_port())))
        << svc_.StderrText();
  }

  // A read that holds the reader for `seconds` (no card lies on it).
  std::future<HttpResult> HoldReader(int seconds) {
    auto read = std::async(std::launch::async, [this, seconds] {
      HttpOptions options;
      options.timeout_ms = (seconds + 30) * 1000;
      return Request(svc_.http_port(), "GET", "/api/ReadMsg?waitTime=" + std::to_string(seconds),
                     {}, options);
    });
    for (int i = 0; i < 500 && Count(SimLog(), "SDT_ReadBaseMsg") == 0; ++i) {
      std::this_thread::sleep_for(20ms);
    }
    return read;
  }

  // After the abuse: Version at once, and a card read that works.
  void ExpectServiceWorks() {
    EXPECT_EQ(GetJson("/api/Version").value("retmsg", "?"), "v3.3.4");
    ASSERT_NO_FATAL_FAILURE(PlaceCard(DocumentKinds()[0].fixture));
    nlohmann::json read;
    for (int attempt = 0; attempt < 100; ++attempt) {
      read = GetJson("/api/ReadMsg");
      if (read.value("code", "") != "-6") break;
      std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(read.value("retcode", "?"), "0x90 0x1") << read.dump().substr(0, 300);
    ExpectPushHandshake();
  }

  // A push client's first request is answered with a session.
  void ExpectPushHandshake() {
    HttpResult open = Get(svc_.socketio_port(), kPushPolling);
    EXPECT_EQ(open.status, 200) << open.error << open.body;
    EXPECT_NE(open.body.find("\"sid\":\""), std::string::npos) << open.body;
  }

  // A push session's polling target ("...&sid=...").
  std::string OpenPushSession() {
    HttpResult open = Get(svc_.socketio_port(), kPushPolling);
    const size_t sid_at = open.body.find("\"sid\":\"");
    if (open.status != 200 || sid_at == std::string::npos) return "";
    return std::string(kPushPolling) + "&sid=" + open.body.substr(sid_at + 7, 20);
  }

  // Descriptors of the service fall back to at most `ceiling` within 10 s;
  // the count at the end.
  int DescriptorsSettleTo(int ceiling) {
    int descriptors = 0;
    for (int i = 0; i < 200; ++i) {
      descriptors = DescriptorCount(svc_.pid());
      if (descriptors <= ceiling) break;
      std::this_thread::sleep_for(50ms);
    }
    return descriptors;
  }

  static constexpr char kPushPolling[] = "/socket.io/?EIO=3&transport=polling";

  std::string RawGet(const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n";
  }
};

TEST_F(HeldResourcesTest, CallersWhoLeaveTheQueueForTheReaderTakeNothingWithThem) {
  ASSERT_NO_FATAL_FAILURE(StartService());
  auto holder = HoldReader(25);
  const int descriptors_before = DescriptorCount(svc_.pid());

  // Request bodies held at once have a ceiling, and one client a quarter
  // of it: one 16 MB body waiting for the reader fills that, the others
  // and a fifth are turned away.
  auto upload = [this](size_t size) {
    return "POST /api/FaceMatch HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\n"
           "Content-Length: " + std::to_string(size) + "\r\n\r\n" + std::string(size, 'a');
  };
  std::vector<std::future<bool>> waiting;
  for (int i = 0; i < 4; ++i) {
    waiting.push_back(std::async(std::launch::async, [&] {
      return SendAndHangUp(svc_.http_port(), upload(kSixteenMegabytes), 3000);
    }));
  }
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(SendRaw(svc_.http_port(), upload(kSixteenMegabytes)).status, 503);
  for (auto& w : waiting) EXPECT_TRUE(w.get());
  // Their callers have left: the bodies went with them, there is room again.
  HttpResult taken;
  for (int attempt = 0; attempt < 50; ++attempt) {
    HttpOptions options;
    options.timeout_ms = 1000;
    taken = SendRaw(svc_.http_port(), upload(kSixteenMegabytes), options);
    if (taken.status != 503) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_NE(taken.status, 503) << "the bodies of callers who left are still held";

  // Each sent and closed at once: the queue keeps a bounded number of them
  // (SetPort still runs for a caller who left), and no descriptor stays.
  for (int i = 0; i < 1100; ++i) {
    ASSERT_TRUE(SendAndHangUp(svc_.http_port(), RawGet("/api/SetPort?port=1001")));
  }
  int descriptors = 0;
  for (int i = 0; i < 100; ++i) {
    descriptors = DescriptorCount(svc_.pid());
    if (descriptors <= descriptors_before + 20) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_LE(descriptors, descriptors_before + 20);
  // A caller who stays beyond the queue's bound is told the reader is busy.
  EXPECT_EQ(GetJson("/api/SetPort?port=1001").value("code", "?"), "-6");

  holder.wait();
  ASSERT_NO_FATAL_FAILURE(ExpectServiceWorks());
}

TEST_F(HeldResourcesTest, RequestsForTheirEffectRunWhenTheirCallersHaveLeft) {
  ASSERT_NO_FATAL_FAILURE(StartService("9999"));
  ASSERT_EQ(GetJson("/api/InitFP").value("retcode", "?"), "1");
  auto holder = std::async(std::launch::async, [this] {
    HttpOptions options;
    options.timeout_ms = 30000;
    return Request(svc_.http_port(), "GET", "/api/ReadMsg?waitTime=3", {}, options);
  });
  for (int i = 0; i < 500 && GetJson("/api/GetSAMStatus").value("code", "") != "-6"; ++i) {
    std::this_thread::sleep_for(20ms);
  }
  ClearSimLog();
  // A page closing the scanner as it unloads, a port choice and a prompt,
  // each from a caller who hangs up while the reader is busy.
  for (const char* target : {"/api/CloseFP", "/api/playSound?selfDefSound=25",
                             "/api/SetPort?port=1002"}) {
    ASSERT_TRUE(SendAndHangUp(svc_.http_port(), RawGet(target), 200)) << target;
  }
  holder.wait();
  std::string log;
  for (int i = 0; i < 250; ++i) {
    log = SimLog();
    if (Count(log, "LIVESCAN_Close") > 0 && Count(log, "SendSound") > 0) break;
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_GT(Count(log, "LIVESCAN_Close"), 0u) << log;
  EXPECT_NE(log.find("Qor_USBHIDSendSound port=9999 sound=37"), std::string::npos) << log;
  nlohmann::json port;
  for (int i = 0; i < 100; ++i) {
    port = GetJson("/api/SetPort?port=0");
    if (port.value("retmsg", "").find(":1002") != std::string::npos) break;
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_NE(port.value("retmsg", "").find("仍然使用端口:1002"), std::string::npos) << port.dump();
  // The scanner is closed: a capture finds it so.
  EXPECT_EQ(GetJson("/api/GetFPData").value("retcode", "?"), "-5");
}

TEST_F(HeldResourcesTest, AnHttp2ClientThatTakesNoAnswersHoldsNoWorkerAndNoReader) {
  ASSERT_NO_FATAL_FAILURE(StartWithCertificate());
  // A stream window of 0: not one byte of any answer can go out.
  Http2Client stalled(svc_.https_port(), 0);
  ASSERT_TRUE(stalled.connected()) << stalled.error();
  std::vector<int32_t> streams;
  for (int i = 0; i < 70; ++i) streams.push_back(stalled.Get("/api/GetSAMStatus"));
  // Their heads come (headers take no window); the bodies wait.
  ASSERT_TRUE(stalled.RunUntil([&] {
    for (int32_t id : streams) {
      if (stalled.response(id).status == 0) return false;
    }
    return true;
  }, 30s));

  // Every reader endpoint works meanwhile, over either protocol.
  nlohmann::json status = GetJson("/api/GetSAMStatus");
  EXPECT_EQ(status.value("retcode", "?"), "0x90") << status.dump();
  Http2Client bystander(svc_.https_port());
  ASSERT_TRUE(bystander.connected()) << bystander.error();
  const int32_t h2_status = bystander.Get("/api/GetSAMStatus");
  ASSERT_TRUE(bystander.RunUntil([&] { return bystander.response(h2_status).ended; }));
  EXPECT_NE(bystander.response(h2_status).body.find(R"("retcode":"0x90")"), std::string::npos)
      << bystander.response(h2_status).body;
  ASSERT_NO_FATAL_FAILURE(ExpectServiceWorks());

  // Answers not taken within the write time are reset, and what they held goes.
  ASSERT_TRUE(stalled.RunUntil([&] {
    for (int32_t id : streams) {
      if (!stalled.response(id).ended) return false;
    }
    return true;
  }, 90s));
  for (int32_t id : streams) EXPECT_EQ(stalled.response(id).error_code, NGHTTP2_CANCEL);
}

TEST_F(HeldResourcesTest, Http2StreamsOfFilesAndUnfinishedRequestsAreBounded) {
  ASSERT_NO_FATAL_FAILURE(StartWithCertificate());
  const int descriptors_before = DescriptorCount(svc_.pid());
  // Eleven connections, each with a hundred streams of a file it never takes.
  std::vector<std::unique_ptr<Http2Client>> clients;
  int refused = 0;
  for (int c = 0; c < 11; ++c) {
    auto client = std::make_unique<Http2Client>(svc_.https_port(), 0);
    ASSERT_TRUE(client->connected()) << client->error();
    std::vector<int32_t> streams;
    for (int i = 0; i < 100; ++i) streams.push_back(client->Get("/static/demo.js"));
    ASSERT_TRUE(client->RunUntil([&] {
      for (int32_t id : streams) {
        if (client->response(id).status == 0) return false;
      }
      return true;
    }, 30s));
    for (int32_t id : streams) refused += client->response(id).status == 503;
    clients.push_back(std::move(client));
  }
  EXPECT_GT(refused, 0);
  EXPECT_LE(DescriptorCount(svc_.pid()), descriptors_before + 11 + 11 * 8 + 20);
  ASSERT_NO_FATAL_FAILURE(ExpectServiceWorks());
  clients.clear();

  // One stream whose request never comes whole: the connection does not
  // stay for ever (HTTP/1.1 cuts such a body at 120 seconds).
  Http2Client idle(svc_.https_port());
  ASSERT_TRUE(idle.connected()) << idle.error();
  const int32_t unfinished = idle.Post("/api/FPMatch", "features=", false, 1000);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(idle.RunUntilClosed(150s)) << "the connection was still open";
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100s);
  EXPECT_EQ(idle.response(unfinished).status, 0);
  ASSERT_NO_FATAL_FAILURE(ExpectServiceWorks());
}

TEST_F(HeldResourcesTest, Http2UploadsStopAtTheCeilingForBodies) {
  ASSERT_NO_FATAL_FAILURE(StartWithCertificate());
  Http2Client client(svc_.https_port());
  ASSERT_TRUE(client.connected()) << client.error();
  // A hundred 16 MB uploads that never end, announced and not.
  std::vector<int32_t> announced, unannounced;
  for (int i = 0; i < 50; ++i) {
    announced.push_back(
        client.Post("/api/FPMatch", std::string(256 * 1024, 'a'), false, kSixteenMegabytes));
  }
  for (int i = 0; i < 50; ++i) {
    unannounced.push_back(client.Post("/api/FPMatch", std::string(4 * 1024 * 1024, 'a'), false));
  }
  auto refused = [&](const std::vector<int32_t>& streams) {
    int n = 0;
    for (int32_t id : streams) n += client.response(id).status == 503;
    return n;
  };
  // Bodies count as they come, not as they are announced, and one client
  // holds a quarter of the ceiling: sixteen megabytes of what comes.
  EXPECT_TRUE(client.RunUntil([&] { return refused(unannounced) >= 34; }, 60s))
      << refused(announced) << " and " << refused(unannounced) << " refused";
  ASSERT_NO_FATAL_FAILURE(ExpectServiceWorks());
}

TEST_F(HeldResourcesTest, AnsweredConnectionsEndAsSoonAsTheirClientsClose) {
  ASSERT_NO_FATAL_FAILURE(StartService());
  const int descriptors_before = DescriptorCount(svc_.pid());
  // Reader answers come from a worker while the connection is watched for
  // a hang-up; each client reads its answer and closes, kept alive or not.
  for (int i = 0; i < 400; ++i) {
    const std::string connection = i % 2 == 0 ? "keep-alive" : "close";
    HttpResult r = SendRaw(svc_.http_port(), "GET /api/GetSAMStatus HTTP/1.1\r\nHost: x\r\n"
                                             "Connection: " + connection + "\r\n\r\n");
    ASSERT_EQ(r.status, 200) << i << ": " << r.error;
  }
  // Push long polls answered later, by a ping's pong.
  const uint16_t push = svc_.socketio_port();
  for (int i = 0; i < 60; ++i) {
    const std::string session = OpenPushSession();
    ASSERT_FALSE(session.empty());
    auto poll = std::async(std::launch::async, [&] {
      return SendRaw(push, "GET " + session + " HTTP/1.1\r\nHost: x\r\n\r\n");
    });
    std::this_thread::sleep_for(20ms);
    ASSERT_EQ(SendRaw(push, "POST " + session + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                            "Content-Type: text/plain;charset=UTF-8\r\nContent-Length: 3\r\n\r\n1:2")
                  .status,
              200);
    HttpResult answered = poll.get();  // the connect packet, or the pong
    ASSERT_EQ(answered.status, 200) << answered.error;
  }
  // Each client has closed: so has the service, long before the idle time.
  EXPECT_LE(DescriptorsSettleTo(descriptors_before + 20), descriptors_before + 20);
  ASSERT_NO_FATAL_FAILURE(ExpectServiceWorks());
}

TEST_F(HeldResourcesTest, AClientThatOnlyShutsItsSendingSideIsAnswered) {
  ASSERT_NO_FATAL_FAILURE(StartService());
  HttpOptions half_closed;
  half_closed.shut_down_sending = true;
  // Routes run by a worker and inline ones, kept alive or not, HTTP/1.0 too.
  const std::vector<std::string> requests = {
      "GET /api/GetSAMStatus HTTP/1.1\r\nHost: x\r\n\r\n",
      "GET /api/GetSAMStatus HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
      "GET /api/ReadMsg?waitTime=1 HTTP/1.1\r\nHost: x\r\n\r\n",
      "GET /api/GetSAMStatus HTTP/1.0\r\n\r\n",
      "GET /api/Version HTTP/1.1\r\nHost: x\r\n\r\n",
  };
  for (int round = 0; round < 4; ++round) {
    for (const std::string& raw : requests) {
      HttpResult r = SendRaw(svc_.http_port(), raw, half_closed);
      EXPECT_EQ(r.status, 200) << raw << r.error << r.body;
      EXPECT_NE(r.body.find("\"retcode\""), std::string::npos) << raw << r.body;
    }
  }
  ASSERT_NO_FATAL_FAILURE(ExpectServiceWorks());
}

TEST_F(HeldResourcesTest, HttpsCallersWhoSayCloseNotifyWhileWaitingHaveLeft) {
  ASSERT_NO_FATAL_FAILURE(StartWithCertificate());
  auto holder = HoldReader(20);
  const int descriptors_before = DescriptorCount(svc_.pid());
  // Each waits for the reader, then leaves the TLS way.
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(SendOverTlsAndLeave(svc_.https_port(), RawGet("/api/takePhoto"))) << i;
  }
  // Their connections end now, not when the reader comes free.
  EXPECT_LE(DescriptorsSettleTo(descriptors_before + 10), descriptors_before + 10);
  EXPECT_EQ(holder.wait_for(0s), std::future_status::timeout) << "the reader came free first";
  holder.wait();
  ASSERT_NO_FATAL_FAILURE(ExpectServiceWorks());
}

TEST_F(HeldResourcesTest, RequestsAsBrowsersAndToolsSendThemAreAnswered) {
  ASSERT_NO_FATAL_FAILURE(StartWithCertificate());
  const uint16_t port = svc_.http_port();
  const std::string version = "GET /api/Version HTTP/1.1\r\nHost: x\r\n";
  HttpOptions brief;
  brief.timeout_ms = 5000;  // each is answered at once, or not at all

  // A client that waits for leave to send its body is given it.
  const std::string features = "features=" + std::string(2000, 'A');
  HttpResult continued = SendRaw(
      port, "POST /api/FPMatch HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                std::to_string(features.size()) + "\r\n\r\n" + features,
      brief);
  EXPECT_EQ(continued.status, 200) << continued.error;
  EXPECT_EQ(continued.interim_answers, 1);

  // The cookies of every application on localhost: room of their own.
  const std::string cookies = "Cookie: " + std::string(24 * 1024, 'c') + "\r\n";
  EXPECT_EQ(SendRaw(port, version + cookies + "\r\n", brief).status, 200);
  EXPECT_EQ(SendRaw(port, version + "Cookie: " + std::string(40 * 1024, 'c') + "\r\n\r\n", brief)
                .status,
            431);

  // Lines that end in a bare line feed: refused at once, not waited on.
  for (const std::string& bare : {std::string("GET /api/Version HTTP/1.1\nHost: x\n\n"),
                                  version + "Accept: */*\n\r\n"}) {
    HttpResult r = SendRaw(port, bare, brief);
    EXPECT_EQ(r.status, 400) << r.error;
  }

  // Codings this server cannot read end the connection with 400; every
  // Connection field counts.
  for (const char* coding : {"chunked, gzip", "gzip", "identity", "chunked, chunked"}) {
    HttpResult r = SendRaw(
        port, std::string("POST /api/FPMatch HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: ") +
                  coding + "\r\n\r\n" + version + "\r\n",
        brief);
    EXPECT_EQ(r.status, 400) << coding << r.error;
    EXPECT_EQ(r.Header("Connection"), "close") << coding;
  }
  HttpResult closing =
      SendRaw(port, version + "Connection: keep-alive\r\nConnection: close\r\n\r\n", brief);
  EXPECT_EQ(closing.Header("Connection"), "close");

  // Over HTTP/2 a target or field too long for the header decoder fails
  // its stream alone; cookies have their room there too.
  Http2Client h2(svc_.https_port());
  ASSERT_TRUE(h2.connected()) << h2.error();
  // (70 KB of a letter take some 52 KB encoded, which the decoder still
  // takes; 100 KB take more than it does.)
  std::vector<int32_t> too_long, fields_too_long;
  for (size_t size : {70 * 1024, 100 * 1024}) {
    too_long.push_back(h2.Get("/api/FaceMatch?image=" + std::string(size, 'A')));
    fields_too_long.push_back(h2.Get("/api/Version", {{"x-long", std::string(size, 'b')}}));
  }
  const int32_t with_cookies = h2.Get("/api/Version", {{"cookie", std::string(24 * 1024, 'c')}});
  ASSERT_TRUE(h2.RunUntil([&] {
    for (int32_t id : too_long) {
      if (!h2.response(id).ended) return false;
    }
    for (int32_t id : fields_too_long) {
      if (!h2.response(id).ended) return false;
    }
    return h2.response(with_cookies).ended;
  }));
  for (int32_t id : too_long) EXPECT_EQ(h2.response(id).status, 414) << id;
  for (int32_t id : fields_too_long) EXPECT_EQ(h2.response(id).status, 431) << id;
  EXPECT_NE(h2.response(with_cookies).body.find("v3.3.4"), std::string::npos);
  const int32_t after = h2.Get("/api/Version");
  ASSERT_TRUE(h2.RunUntil([&] { return h2.response(after).ended; }));
  EXPECT_NE(h2.response(after).body.find("v3.3.4"), std::string::npos) << "the connection ended";
  ASSERT_NO_FATAL_FAILURE(ExpectServiceWorks());
}

TEST_F(HeldResourcesTest, NoOneClientTakesMoreThanItsShareOfBodiesAndFiles) {
  ASSERT_NO_FATAL_FAILURE(StartWithCertificate());
  auto holder = HoldReader(25);
  const std::string hostile = "Origin: http://hostile.example\r\n";
  auto upload = [](const std::string& target, const std::string& fields, size_t declared,
                   size_t sent) {
    return "POST " + target + " HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\n" + fields +
           "Content-Length: " + std::to_string(declared) + "\r\n\r\n" + std::string(sent, 'a');
  };
  // Announced bodies that never come hold nothing.
  std::vector<std::future<bool>> waiting;
  for (int i = 0; i < 8; ++i) {
    waiting.push_back(std::async(std::launch::async, [&] {
      return SendAndHangUp(svc_.http_port(), upload("/api/FaceMatch", hostile, kSixteenMegabytes, 0),
                           8000);
    }));
  }
  // Bodies that come whole and wait for the reader: one page's fill its
  // share, the rest of its are turned away.
  std::vector<std::future<HttpResult>> queued;
  for (int i = 0; i < 4; ++i) {
    queued.push_back(std::async(std::launch::async, [&] {
      HttpOptions options;
      options.timeout_ms = 6000;
      return SendRaw(svc_.http_port(),
                     upload("/api/FaceMatch", hostile, kSixteenMegabytes, kSixteenMegabytes),
                     options);
    }));
  }
  int refused = 0;
  for (auto& q : queued) refused += q.get().status == 503;
  EXPECT_GE(refused, 3);
  // Another page's upload and a local program's still fit.
  for (const std::string& fields : {std::string("Origin: http://other.example\r\n"), std::string()}) {
    HttpResult other = SendRaw(svc_.http_port(),
                               upload("/api/FPMatch", fields, 4 * 1024 * 1024, 4 * 1024 * 1024));
    EXPECT_EQ(other.status, 200) << fields << other.error;
  }

  // A page's HTTP/2 streams of files, never taken, hold a quarter of the
  // slots for files; others still get theirs.
  std::vector<std::unique_ptr<Http2Client>> stalled;
  int files_refused = 0;
  for (int c = 0; c < 16; ++c) {
    auto client = std::make_unique<Http2Client>(svc_.https_port(), 0);
    ASSERT_TRUE(client->connected()) << client->error();
    std::vector<int32_t> streams;
    for (int i = 0; i < 8; ++i) {
      streams.push_back(client->Get("/static/demo.js", {{"referer", "http://hostile.example/"}}));
    }
    ASSERT_TRUE(client->RunUntil([&] {
      for (int32_t id : streams) {
        if (client->response(id).status == 0) return false;
      }
      return true;
    }, 30s));
    for (int32_t id : streams) files_refused += client->response(id).status == 503;
    stalled.push_back(std::move(client));
  }
  EXPECT_GE(files_refused, 16 * 8 - 32);
  EXPECT_EQ(Get(svc_.http_port(), "/").status, 200);
  EXPECT_EQ(Get(svc_.http_port(), "/static/demo.js").status, 200);
  Http2Client page(svc_.https_port());
  ASSERT_TRUE(page.connected()) << page.error();
  const int32_t file = page.Get("/static/demo.js", {{"referer", "https://localhost/"}});
  ASSERT_TRUE(page.RunUntil([&] { return page.response(file).ended; }));
  EXPECT_EQ(page.response(file).status, 200);

  holder.wait();
  for (auto& w : waiting) w.wait();
  ASSERT_NO_FATAL_FAILURE(ExpectServiceWorks());
}

TEST_F(HeldResourcesTest, ChunkExtensionsAndTrailersAreHeldLikeHeaders) {
  ASSERT_NO_FATAL_FAILURE(StartService());
  HttpOptions brief;
  brief.timeout_ms = 10000;
  const std::string head =
      "POST /api/FPMatch HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\n\r\n";
  // One long extension, many short ones, a long trailer: each is refused
  // once it passes what a head may hold, while it still comes.
  std::string many;
  for (int i = 0; i < 4000; ++i) many += "1;e=" + std::string(8, 'x') + "\r\na\r\n";
  const std::vector<std::pair<std::string, std::string>> bodies = {
      {"long extension", "1;e=" + std::string(4 * 1024 * 1024, 'x') + "\r\na\r\n0\r\n\r\n"},
      {"many extensions", many + "0\r\n\r\n"},
      {"long trailer", "1\r\na\r\n0\r\nX-T: " + std::string(4 * 1024 * 1024, 't') + "\r\n\r\n"},
  };
  for (const auto& [name, body] : bodies) {
    HttpResult r = SendRaw(svc_.http_port(), head + body, brief);
    EXPECT_TRUE(r.status == 400 || r.status == 431) << name << ": " << r.status << r.error;
  }
  // A body with a few of each is read.
  HttpResult fine = SendRaw(svc_.http_port(),
                            head + "4;name=value\r\nfeat\r\n0\r\nX-T: t\r\n\r\n", brief);
  EXPECT_EQ(fine.status, 200) << fine.error;
  ASSERT_NO_FATAL_FAILURE(ExpectServiceWorks());
}

}  // namespace
}  // namespace pelquin::testing
