// The push channel served in this process, with real sockets and real
// socket.io 2 clients (Node). No reader library is loaded here, so every
// read attempt fails to open the port.
#include "webapi/push_channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "device/devices.h"
#include "push/node_peer.h"
#include "service/logger.h"
#include "service/settings.h"
#include "support/binding_test_support.h"
#include "support/http_client.h"
#include "webapi/card_reading.h"

namespace pelquin::webapi {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::NodePeer;

using readerdll::testing::LogCapture;

// Each test gets a channel of its own on a free loopback port and talks to it over real
// connections. `devices_` is declared before `channel_`, so it is destroyed after it, as the
// channel requires: the read loop reads through it.
class PushChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service::settings().socketioPort = "localhost:5000";
    channel_ = std::make_unique<PushChannel>(&devices_);
    ASSERT_TRUE(channel_->Start("127.0.0.1:0").ok());
    port_ = channel_->ListeningPort();
    ASSERT_NE(port_, 0);
  }
  void TearDown() override {
    // Stopping the server first means no client event can start the loop again while EndReadLoop
    // waits for it. Both calls also work when there is nothing to end: Stop returns at once on a
    // stopped server, and EndReadLoop is true when no loop was started.
    channel_->Stop();
    EXPECT_TRUE(channel_->EndReadLoop(5000));
    channel_.reset();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  LogCapture log_;
  device::Devices devices_;
  std::unique_ptr<PushChannel> channel_;
  uint16_t port_ = 0;
};

TEST_F(PushChannelTest, SetupNamesTheConfiguredPort) {
  EXPECT_EQ(log_.Count("Socket IO Serving at localhost:5000"), 1);
}

TEST_F(PushChannelTest, EngineAnswersCarryTheCallersOrigin) {
  auto open = testing::Get(port_, "/socket.io/?EIO=3&transport=polling",
                           {"Origin: http://page.example"});
  ASSERT_TRUE(open.ok) << open.error;
  EXPECT_EQ(open.status, 200);
  EXPECT_EQ(open.Header("Access-Control-Allow-Origin"), "http://page.example");
  EXPECT_EQ(open.Header("Access-Control-Allow-Credentials"), "true");
  // The body is a run of packets, each prefixed with its length: "2:40" is two characters, 4 for a
  // message and 0 for the socket.io connect. It comes last, after the open packet.
  EXPECT_EQ(open.body.substr(open.body.size() - 4), "2:40");
  EXPECT_EQ(open.Header("Set-Cookie").substr(0, 3), "io=");

  auto refused = testing::Get(port_, "/socket.io/?EIO=3&transport=polling&sid=unknown");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, "invalid sid");
  // Without an Origin in the request the header is still set, with an empty value, because
  // AddCrossOrigin copies whatever the request has.
  EXPECT_TRUE(refused.HasHeader("Access-Control-Allow-Origin"));
  EXPECT_EQ(refused.Header("Access-Control-Allow-Origin"), "");

  // The declared length decides before the session does: an unknown sid alone would be answered
  // 400, as above.
  auto huge = testing::Request(port_, "POST", "/socket.io/?EIO=3&transport=polling&sid=x",
                               {"Content-Length: 2000000"});
  EXPECT_EQ(huge.status, 413);
}

TEST_F(PushChannelTest, StopEndsPendingPollsAndFreesThePortForARestart) {
  auto open = testing::Get(port_, "/socket.io/?EIO=3&transport=polling");
  // The searched text `"sid":"` is 7 characters long, so the id starts 7 past its position; an id
  // has 20 characters.
  std::string sid = open.body.substr(open.body.find("\"sid\":\"") + 7, 20);
  // The request needs a thread of its own, because the server holds a poll open until it has a
  // packet to send.
  auto poll = std::async(std::launch::async, [&]() {
    return testing::Get(port_, "/socket.io/?EIO=3&transport=polling&sid=" + sid);
  });
  NodePeer websocket("peer.js", {Url(), "websocket"});
  ASSERT_TRUE(websocket.WaitFor("connect"));
  ASSERT_EQ(poll.wait_for(300ms), std::future_status::timeout);  // the long poll waits
  // Stop queues the close packets before it stops the web server, whose grace of a second lets
  // them reach the waiting poll and the WebSocket.
  channel_->Stop();
  auto ended = poll.get();
  EXPECT_EQ(ended.body, "1:1");  // the close packet
  EXPECT_TRUE(websocket.WaitFor("disconnect"));
  EXPECT_FALSE(testing::PortAcceptsConnections(port_));
  // One line for the bare polling session and one for the Node client.
  EXPECT_EQ(log_.Count("on disconnect"), 2);

  // The same PushChannel serves again on the same port, but sessions do not survive the stop: the
  // old sid is refused below.
  ASSERT_TRUE(channel_->Start("127.0.0.1:" + std::to_string(port_)).ok());
  auto again = testing::Get(port_, "/socket.io/?EIO=3&transport=polling");
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(testing::Get(port_, "/socket.io/?EIO=3&transport=polling&sid=" + sid).body,
            "invalid sid");
}

TEST_F(PushChannelTest, ClientsOnEveryTransportShareOneReadLoop) {
  NodePeer polling("peer.js", {Url(), "polling"});
  NodePeer websocket("peer.js", {Url(), "websocket"});
  NodePeer upgraded("peer.js", {Url(), "polling,websocket"});
  ASSERT_TRUE(polling.started()) << polling.error();
  auto connected = polling.WaitFor("connect");
  ASSERT_TRUE(connected);
  EXPECT_EQ((*connected)["transport"], "polling");
  ASSERT_EQ((*websocket.WaitFor("connect"))["transport"], "websocket");
  ASSERT_TRUE(upgraded.WaitFor("connect"));
  auto upgrade = upgraded.WaitFor("upgrade");
  ASSERT_TRUE(upgrade);
  EXPECT_EQ((*upgrade)["transport"], "websocket");
  // Moving from polling to WebSocket keeps the session, so the third client counts once.
  EXPECT_EQ(log_.Count("on connection"), 3);

  polling.Send({{"ack", "isReading"}, {"id", 1}});
  EXPECT_EQ((*polling.WaitFor("ack"))["args"], json::array({false}));

  // Twice, from two clients: still one loop, so one error a second.
  websocket.Send({{"emit", "startRead"}});
  // The handler ignores the argument. StartRead returns early while `reading_` is set, so the
  // later of the two requests neither logs nor starts a thread.
  upgraded.Send({{"emit", "startRead"}, {"args", {"again"}}});
  std::vector<json> errors;
  for (int i = 0; i < 3; ++i) {
    // This client never sent startRead. It gets the events because OnConnection puts each socket
    // into the room the loop emits to.
    auto error = polling.WaitFor("error message");
    ASSERT_TRUE(error) << "error message " << i;
    errors.push_back(*error);
  }
  for (auto* peer : {&websocket, &upgraded}) {
    auto error = peer->WaitFor("error message");
    ASSERT_TRUE(error);
    EXPECT_EQ((*error)["args"], json::array({"打开端口错误"}));
  }
  for (size_t i = 1; i < errors.size(); ++i) {
    EXPECT_EQ(errors[i]["args"], json::array({"打开端口错误"}));
    // After a failed read the loop pauses 500 ms for the error and 500 ms at the end of the round,
    // so errors come about 1000 ms apart; 900 leaves room for jitter. A second loop would put
    // extra errors in between.
    EXPECT_GE(errors[i]["at"].get<int64_t>() - errors[i - 1]["at"].get<int64_t>(), 900);
  }
  EXPECT_EQ(log_.Count("开始读卡"), 1);
  polling.Send({{"ack", "isReading"}, {"id", 2}});
  EXPECT_EQ((*polling.WaitFor("ack"))["args"], json::array({true}));

  // One client leaving stops the loop for all.
  upgraded.Send({{"close", true}});
  ASSERT_TRUE(channel_->EndReadLoop(5000));
  EXPECT_EQ(log_.Count("on disconnect"), 1);
  polling.Send({{"ack", "isReading"}, {"id", 3}});
  EXPECT_EQ((*polling.WaitFor("ack"))["args"], json::array({false}));
  // The loop has been joined by now, so this count must stay. The sleep of 1500 ms outlasts a
  // round of about 1000 ms, in which a loop still running would have added an error.
  size_t seen = websocket.All("error message").size();
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(websocket.All("error message").size(), seen);
}

TEST_F(PushChannelTest, StopReadThenStartReadKeepsOneLoop) {
  NodePeer peer("peer.js", {Url(), "websocket"});
  ASSERT_TRUE(peer.WaitFor("connect"));
  peer.Send({{"emit", "startRead"}});
  // The loop emits this event at the start of its two 500 ms pauses, which gives the events below
  // about a second to arrive before it looks at `reading_` again.
  ASSERT_TRUE(peer.WaitFor("error message"));
  // Within the loop's pause: the running loop goes on, no second one starts.
  peer.Send({{"emit", "stopRead"}});
  peer.Send({{"emit", "startRead"}});
  peer.Send({{"ack", "isReading"}, {"id", 1}});
  EXPECT_EQ((*peer.WaitFor("ack"))["args"], json::array({true}));
  std::vector<json> errors;
  for (int i = 0; i < 3; ++i) {
    auto error = peer.WaitFor("error message");
    ASSERT_TRUE(error);
    errors.push_back(*error);
  }
  for (size_t i = 1; i < errors.size(); ++i) {
    EXPECT_GE(errors[i]["at"].get<int64_t>() - errors[i - 1]["at"].get<int64_t>(), 900);
  }
  EXPECT_EQ(log_.Count("停止读卡"), 1);
  // StartRead logs whenever it finds `reading_` false, even if the living loop merely goes on, so
  // two lines do not mean two threads.
  EXPECT_EQ(log_.Count("开始读卡"), 2);
}

TEST_F(PushChannelTest, ReadFlagsFollowTheWordTrue) {
  NodePeer peer("peer.js", {Url(), "websocket"});
  ASSERT_TRUE(peer.WaitFor("connect"));
  struct Case {
    json argument;
    bool expected;
  };
  // The flags look for the lowercase letters "true" anywhere in the argument's text: "it is true!"
  // switches on, "TRUE" does not. A JSON true counts like the word, and null switches off. The
  // rows go on, off, on and off again, so a flag that never changed would fail.
  const Case cases[] = {{"true", true}, {"TRUE", false}, {"it is true!", true},
                        {true, true},   {json(), false}, {"false", false}};
  int id = 0;
  for (const Case& c : cases) {
    peer.Send({{"emit", "readFp"}, {"args", {c.argument}}});
    peer.Send({{"emit", "readOnce"}, {"args", {c.argument}}});
    // The ack comes after both events were handled: events run in order.
    peer.Send({{"ack", "isReading"}, {"id", ++id}});
    ASSERT_TRUE(peer.WaitFor("ack"));
    EXPECT_EQ(channel_->readFp(), c.expected) << c.argument;
    EXPECT_EQ(devices_.readOnce.load(), c.expected) << c.argument;
  }
  peer.Send({{"emit", "readFp"}});  // no argument reads as empty text
  peer.Send({{"ack", "isReading"}, {"id", ++id}});
  ASSERT_TRUE(peer.WaitFor("ack"));
  EXPECT_FALSE(channel_->readFp());
}

TEST_F(PushChannelTest, ErrorPacketStopsReadingAndIsLogged) {
  NodePeer reader("peer.js", {Url(), "websocket"});
  ASSERT_TRUE(reader.WaitFor("connect"));
  reader.Send({{"emit", "startRead"}});
  ASSERT_TRUE(reader.WaitFor("error message"));
  // A second client causes the error, yet the first one's reading ends: `reading_` belongs to the
  // channel, not to a client.
  NodePeer troubled("storm.js", {std::to_string(port_), "error"});
  ASSERT_TRUE(troubled.WaitForSummary(10s));
  EXPECT_EQ(log_.Count("error: boom"), 1);
  EXPECT_TRUE(channel_->EndReadLoop(5000));
}

TEST_F(PushChannelTest, AClientsErrorTextIsCutAndItsRepeatsAreToldOnce) {
  NodePeer peer("peer.js", {Url(), "websocket"});
  ASSERT_TRUE(peer.WaitFor("connect"));
  // Forty error packets of a megabyte each.
  peer.Send({{"errors", 40}, {"size", 1000000}});
  peer.Send({{"ack", "isReading"}, {"id", 1}});  // answered once the errors are handled
  // The wait is long because some 40 MB of error packets must be handled before the ack.
  ASSERT_TRUE(peer.WaitFor("ack", 60s));
  peer.Send({{"close", true}});
  // Waits up to 500 × 10 ms = 5 s for the disconnect line, so that the messages are collected
  // after the client has ended.
  for (int i = 0; i < 500 && log_.Count("on disconnect") == 0; ++i) std::this_thread::sleep_for(10ms);
  const std::string cut = "error: " + std::string(200, 'x') + "… (1000000 bytes)";
  const std::vector<std::string> messages = log_.Messages();
  // Compares whole lines, so the repeat lines, which begin with the same text, are not counted.
  EXPECT_EQ(std::count(messages.begin(), messages.end(), cut), 1);
  // The rest are told as repeats (now and then while they go on).
  const std::string repeated = cut + " … repeated ";
  int repeats = 0;
  for (const std::string& m : messages) {
    // stoi stops at the first character that is not a digit, so text after the number does no
    // harm. One full line and repeats adding up to 39 account for all 40 errors.
    if (m.rfind(repeated, 0) == 0) repeats += std::stoi(m.substr(repeated.size()));
  }
  EXPECT_EQ(repeats, 39);
  size_t logged = 0;
  for (const std::string& m : messages) logged += m.size();
  // The cut line is 226 bytes, so fewer than nine like it fit in this bound, however many
  // megabytes the client sent.
  EXPECT_LT(logged, 2000u);
}

TEST_F(PushChannelTest, FrameStormEndsOnlyThatClient) {
  // Connected before the storm, so that its session has to live through it; the ack at the end
  // shows that it did.
  NodePeer bystander("peer.js", {Url(), "polling"});
  ASSERT_TRUE(bystander.WaitFor("connect"));
  NodePeer storm("storm.js", {std::to_string(port_), "frames"});
  auto summary = storm.WaitForSummary(60s);
  ASSERT_TRUE(summary);
  ASSERT_TRUE(summary->contains("code")) << summary->dump();
  // Every ping answered, however fast they came; then the oversized message
  // ends the link (1009, or 1006 when the reset overtakes the close frame).
  EXPECT_EQ((*summary)["pongs"], 20000) << summary->dump();
  // The handshake's answer set the "io" cookie to the id the open packet names.
  std::string open = (*summary)["first"][0].get<std::string>();
  std::string sid = open.substr(open.find("\"sid\":\"") + 7, 20);
  EXPECT_EQ((*summary)["cookie"], "io=" + sid + "; Path=/; HttpOnly") << summary->dump();
  EXPECT_TRUE((*summary)["code"] == 1009 || (*summary)["code"] == 1006) << summary->dump();
  bystander.Send({{"ack", "isReading"}, {"id", 1}});
  EXPECT_TRUE(bystander.WaitFor("ack"));
}

}  // namespace
}  // namespace pelquin::webapi
