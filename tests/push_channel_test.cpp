// The push channel of the real Pelquin binary against the stand-in reader,
// with socket.io 2 clients in Node: cards pushed to every client, the reader
// lock shared with the web API, the connection limit and hostile input.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "push/node_peer.h"
#include "codec/base64.h"
#include "support/http_client.h"
#include "support/service_process.h"

namespace pelquin::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class PushChannelE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    svc_.WriteConfig();
    // Attached before the start, so that the start-up reader search picks
    // its port.
    ASSERT_EQ(svc_.Sim({"reader", "attach", "1001"}), 0);
    ASSERT_TRUE(svc_.Start()) << svc_.StderrText();
    ASSERT_TRUE(svc_.WaitForLog("Socket IO Serving at localhost:" +
                                std::to_string(svc_.socketio_port())))
        << svc_.StderrText();
    for (int i = 0; i < 100 && !PortAcceptsConnections(svc_.socketio_port()); ++i) {
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(PortAcceptsConnections(svc_.socketio_port()));
    // Reads go to the port the start-up search settles on.
    ASSERT_TRUE(svc_.WaitForLog("读卡器连接成功")) << svc_.StderrText();
  }
  void TearDown() override { svc_.Stop(); }

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(svc_.socketio_port()); }
  uint16_t port() const { return svc_.socketio_port(); }
  std::string Fixture(const std::string& name) const {
    return SourceDir() + "/sim/fixtures/" + name;
  }
  // /api/ReadMsg, waiting out the busy answers of a loop still finishing.
  json ReadMsg() {
    for (int i = 0; i < 100; ++i) {
      auto answer = Get(svc_.http_port(), "/api/ReadMsg");
      json body = json::parse(answer.body, nullptr, false);
      if (body.is_object() && body.value("code", "") != "-6") return body;
      std::this_thread::sleep_for(100ms);
    }
    return json();
  }

  // Opens a polling session and puts it in use at once with a ping: a
  // session never used after its handshake ends after a few seconds, and
  // opening hundreds may take longer than that on a loaded machine.
  ::testing::AssertionResult OpenSessionInUse(const std::vector<std::string>& headers = {}) {
    const std::string polling = "/socket.io/?EIO=3&transport=polling";
    auto open = Get(port(), polling, headers);
    const size_t sid_at = open.body.find("\"sid\":\"");
    if (open.status != 200 || sid_at == std::string::npos) {
      return ::testing::AssertionFailure()
             << "handshake: " << open.status << " " << open.body << open.error;
    }
    auto ping = SendRaw(port(), "POST " + polling + "&sid=" + open.body.substr(sid_at + 7, 20) +
                                    " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                                    "Content-Type: text/plain;charset=UTF-8\r\n"
                                    "Content-Length: 3\r\n\r\n1:2");
    if (ping.status != 200) {
      return ::testing::AssertionFailure()
             << "ping: " << ping.status << " " << ping.body << ping.error;
    }
    return ::testing::AssertionSuccess();
  }

  ServiceProcess svc_;
};

TEST_F(PushChannelE2eTest, CardReachesEveryClientAsReadMsgAnswersIt) {
  NodePeer polling("peer.js", {Url(), "polling"});
  NodePeer websocket("peer.js", {Url(), "websocket"});
  NodePeer upgraded("peer.js", {Url(), "polling,websocket"});
  for (NodePeer* peer : {&polling, &websocket, &upgraded}) ASSERT_TRUE(peer->WaitFor("connect"));
  ASSERT_TRUE(upgraded.WaitFor("upgrade"));

  polling.Send({{"emit", "startRead"}});
  ASSERT_TRUE(svc_.WaitForLog("开始读卡"));
  // No card: nothing is sent.
  std::this_thread::sleep_for(1200ms);
  for (NodePeer* peer : {&polling, &websocket, &upgraded}) {
    EXPECT_TRUE(peer->All("card message").empty());
    EXPECT_TRUE(peer->All("error message").empty()) << svc_.StderrText();
  }

  ASSERT_EQ(svc_.Sim({"card", "place", Fixture("resident.json")}), 0);
  std::vector<std::string> texts;
  for (NodePeer* peer : {&polling, &websocket, &upgraded}) {
    auto card = peer->WaitFor("card message");
    ASSERT_TRUE(card);
    ASSERT_EQ((*card)["args"].size(), 1u);
    texts.push_back((*card)["args"][0].get<std::string>());
  }
  EXPECT_EQ(texts[1], texts[0]);
  EXPECT_EQ(texts[2], texts[0]);
  std::string pushed;
  ASSERT_TRUE(codec::Base64Decode(texts[0], &pushed));

  // The card stays on the reader: it is sent once.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(websocket.All("card message").size(), 1u);

  websocket.Send({{"emit", "stopRead"}});
  ASSERT_TRUE(svc_.WaitForLog("停止读卡"));
  // The same card read again through the web API gives the same JSON text.
  ASSERT_EQ(svc_.Sim({"card", "place", Fixture("resident.json")}), 0);
  std::this_thread::sleep_for(1200ms);
  auto answer = Get(svc_.http_port(), "/api/ReadMsg");
  EXPECT_EQ(answer.body, pushed);
  EXPECT_EQ(json::parse(pushed, nullptr, false).value("code", ""), "0") << pushed;
}

TEST_F(PushChannelE2eTest, ReadMsgIsBusyDuringAnAttemptAndServedBetween) {
  ASSERT_EQ(svc_.Sim({"card", "place", Fixture("resident.json")}), 0);
  NodePeer peer("peer.js", {Url(), "websocket"});
  ASSERT_TRUE(peer.WaitFor("connect"));
  // Every attempt reads the whole card, so the lock is held a while each time.
  peer.Send({{"emit", "readOnce"}, {"args", {"false"}}});
  peer.Send({{"emit", "startRead"}});
  ASSERT_TRUE(peer.WaitFor("card message"));
  int busy = 0, served = 0;
  for (int i = 0; i < 2000 && (busy == 0 || served == 0); ++i) {
    json body = json::parse(Get(svc_.http_port(), "/api/ReadMsg").body, nullptr, false);
    ASSERT_TRUE(body.is_object());
    if (body.value("code", "") == "-6") {
      EXPECT_EQ(body.value("retcode", ""), "0xFA");
      ++busy;
    } else if (body.value("code", "") == "0") {
      ++served;
    }
  }
  EXPECT_GT(busy, 0);
  EXPECT_GT(served, 0);
  EXPECT_GE(peer.All("card message").size(), 1u);
}

TEST_F(PushChannelE2eTest, WithoutAReaderEveryAttemptReportsThePortError) {
  ASSERT_EQ(svc_.Sim({"reader", "detach"}), 0);
  NodePeer peer("peer.js", {Url(), "polling,websocket"});
  ASSERT_TRUE(peer.WaitFor("connect"));
  peer.Send({{"emit", "startRead"}});
  auto first = peer.WaitFor("error message");
  auto second = peer.WaitFor("error message");
  ASSERT_TRUE(first && second);
  EXPECT_EQ((*second)["args"], json::array({"打开端口错误"}));
  EXPECT_GE((*second)["at"].get<int64_t>() - (*first)["at"].get<int64_t>(), 900);
}

TEST_F(PushChannelE2eTest, TheThousandAndFirstConnectionIsRefused) {
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(OpenSessionInUse()) << "connection " << i;
  }
  auto refused = Get(port(), "/socket.io/?EIO=3&transport=polling");
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.body, "too many connections");
  auto upgrade = SendRaw(port(),
                         "GET /socket.io/?EIO=3&transport=websocket HTTP/1.1\r\nHost: x\r\n"
                         "Connection: Upgrade\r\nUpgrade: websocket\r\n"
                         "Sec-WebSocket-Version: 13\r\n"
                         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
  EXPECT_EQ(upgrade.status, 503);
  EXPECT_EQ(upgrade.body, "too many connections");
}

TEST_F(PushChannelE2eTest, AHandshakeFloodFromOnePageLeavesRoomForOthers) {
  const std::string handshake = "/socket.io/?EIO=3&transport=polling";
  const std::string flood_origin = "Origin: http://flood.example";
  // The page takes a quarter of the slots: 249 sessions it puts in use at
  // once (a ping, so that none ends however long a loaded machine takes to
  // open them), and one it never uses.
  for (int i = 0; i < 249; ++i) {
    ASSERT_TRUE(OpenSessionInUse({flood_origin})) << i;
  }
  ASSERT_EQ(Get(port(), handshake, {flood_origin}).status, 200);
  for (int i = 0; i < 50; ++i) {
    auto refused = Get(port(), handshake, {flood_origin});
    EXPECT_EQ(refused.status, 503) << i;
    EXPECT_EQ(refused.body, "too many connections from this origin") << i;
  }

  // Real clients keep connecting: another page, and a local program.
  EXPECT_EQ(Get(port(), handshake, {"Origin: https://his.example.org"}).status, 200);
  NodePeer peer("peer.js", {Url(), "polling,websocket"});
  ASSERT_TRUE(peer.WaitFor("connect"));
  peer.Send({{"ack", "isReading"}, {"id", 1}});
  EXPECT_EQ((*peer.WaitFor("ack"))["args"], json::array({false}));

  // A handshake never followed by a poll ends after 10 seconds: its slot
  // is the page's again.
  std::this_thread::sleep_for(11s);
  EXPECT_EQ(Get(port(), handshake, {flood_origin}).status, 200);
  peer.Send({{"ack", "isReading"}, {"id", 2}});
  EXPECT_TRUE(peer.WaitFor("ack")) << "a client in use was ended";
}

TEST_F(PushChannelE2eTest, HostileRequestsLeaveTheChannelServing) {
  // A body past the limit, announced or streamed without end.
  auto announced = Request(port(), "POST", "/socket.io/?EIO=3&transport=polling&sid=x",
                           {"Content-Length: 100000000"});
  EXPECT_EQ(announced.status, 413);
  std::string endless =
      "POST /socket.io/?EIO=3&transport=polling&sid=x HTTP/1.1\r\nHost: x\r\n"
      "Transfer-Encoding: chunked\r\n\r\n";
  std::string chunk(64 * 1024, 'a');
  for (int i = 0; i < 40; ++i) endless += "10000\r\n" + chunk + "\r\n";
  EXPECT_EQ(SendRaw(port(), endless).status, 413);

  // A client that goes away in the middle of a long poll.
  auto open = Get(port(), "/socket.io/?EIO=3&transport=polling");
  std::string sid = open.body.substr(open.body.find("\"sid\":\"") + 7, 20);
  HttpOptions impatient;
  impatient.timeout_ms = 300;
  auto gone = SendRaw(port(),
                      "GET /socket.io/?EIO=3&transport=polling&sid=" + sid +
                          " HTTP/1.1\r\nHost: x\r\n\r\n",
                      impatient);
  EXPECT_FALSE(gone.ok);

  // Cards and errors still reach the others, the vanished one included in
  // the broadcast.
  ASSERT_EQ(svc_.Sim({"reader", "detach"}), 0);
  NodePeer peer("peer.js", {Url(), "websocket"});
  ASSERT_TRUE(peer.WaitFor("connect"));
  peer.Send({{"emit", "startRead"}});
  ASSERT_TRUE(peer.WaitFor("error message"));
  ASSERT_TRUE(peer.WaitFor("error message"));
  peer.Send({{"ack", "isReading"}, {"id", 1}});
  EXPECT_EQ((*peer.WaitFor("ack"))["args"], json::array({true}));
}

TEST_F(PushChannelE2eTest, DeeplyNestedPacketsAreRefusedOnEveryTransport) {
  const int kDepth = 100000;  // about 200 KB, under the frame and body limits
  for (const char* packet : {"event", "error"}) {
    NodePeer peer("peer.js", {Url(), "websocket"});
    ASSERT_TRUE(peer.WaitFor("connect"));
    peer.Send({{"nested", kDepth}, {"packet", packet}});
    // A malformed packet ends that client's connection, nothing more.
    EXPECT_TRUE(peer.WaitFor("disconnect")) << packet;
  }

  // Cross-origin long polling: a text/plain POST needs no preflight.
  const std::string deep = std::string(kDepth, '[') + std::string(kDepth, ']');
  for (const std::string& message : {"42[\"readFp\"," + deep + "]", "44" + deep}) {
    auto open = Get(port(), "/socket.io/?EIO=3&transport=polling");
    ASSERT_EQ(open.status, 200);
    std::string sid = open.body.substr(open.body.find("\"sid\":\"") + 7, 20);
    std::string target = "/socket.io/?EIO=3&transport=polling&sid=" + sid;
    std::string body = std::to_string(message.size()) + ":" + message;
    auto post = SendRaw(port(), "POST " + target + " HTTP/1.1\r\nHost: x\r\n"
                                "Origin: http://page.example\r\nContent-Type: text/plain\r\n"
                                "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(post.status, 200) << post.error;
    // The session was closed as malformed: its id is gone, or a poll that
    // came first gets the close packet.
    auto poll = Get(port(), target);
    EXPECT_TRUE(poll.status == 400 || poll.body == "1:1") << poll.status << " " << poll.body;
  }

  EXPECT_EQ(Get(svc_.http_port(), "/api/Version").status, 200);
  NodePeer after("peer.js", {Url(), "polling,websocket"});
  ASSERT_TRUE(after.WaitFor("connect"));
  after.Send({{"ack", "isReading"}, {"id", 1}});
  EXPECT_EQ((*after.WaitFor("ack"))["args"], json::array({false}));
}

// A stop while a long poll waits for packets and a WebSocket client is
// connected: every round ends with exit 0 within seconds. The I/O thread
// that watches the waiting poll for a hang-up must never be held by it.
TEST_F(PushChannelE2eTest, SigtermWithAPendingLongPollAndAWebSocketClientEndsCleanly) {
  constexpr int kRounds = 8;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    if (round > 0) {
      ASSERT_TRUE(svc_.Start()) << svc_.StderrText();
      ASSERT_TRUE(svc_.WaitForLog("Socket IO Serving at localhost:")) << svc_.StderrText();
      for (int i = 0; i < 100 && !PortAcceptsConnections(port()); ++i) {
        std::this_thread::sleep_for(50ms);
      }
    }
    auto open = Get(port(), "/socket.io/?EIO=3&transport=polling");
    ASSERT_EQ(open.status, 200) << open.error;
    std::string sid = open.body.substr(open.body.find("\"sid\":\"") + 7, 20);
    auto poll = std::async(std::launch::async, [&]() {
      HttpOptions options;
      options.timeout_ms = 20000;
      return Request(port(), "GET", "/socket.io/?EIO=3&transport=polling&sid=" + sid, {},
                     options);
    });
    NodePeer websocket("peer.js", {Url(), "websocket"});
    ASSERT_TRUE(websocket.WaitFor("connect"));
    ASSERT_EQ(poll.wait_for(200ms), std::future_status::timeout);  // the poll waits

    auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(svc_.Stop(), 0) << svc_.StderrText();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
    auto ended = poll.get();
    EXPECT_TRUE(ended.body == "1:1" || !ended.ok) << ended.status << " " << ended.body;
    EXPECT_TRUE(websocket.WaitFor("disconnect"));
  }
}

TEST_F(PushChannelE2eTest, OtherPathsServeTheAssetFolder) {
  auto listing = Get(port(), "/");
  EXPECT_EQ(listing.status, 200);
  EXPECT_EQ(listing.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(listing.body.find("<a href=\"README.txt\">README.txt</a>"), std::string::npos)
      << listing.body;
  EXPECT_FALSE(listing.HasHeader("Access-Control-Allow-Origin"));
  EXPECT_EQ(Get(port(), "/README.txt").status, 200);
  EXPECT_EQ(Get(port(), "/missing.txt").status, 404);
  EXPECT_EQ(Get(port(), "/../../etc/passwd").status, 404);
}

}  // namespace
}  // namespace pelquin::testing
