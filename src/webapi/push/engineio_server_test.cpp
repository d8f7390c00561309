// The engine and the socket.io layer driven the way the web server drives
// them: requests with responders, WebSocket links that record their frames.
#include "webapi/push/engineio_server.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "webapi/push/packet.h"
#include "webapi/push/payload.h"
#include "webapi/push/socketio.h"

namespace pelquin::webapi::push {
namespace {

using namespace std::chrono_literals;

// An answer that may come later, from another thread.
class Answer {
 public:
  // The returned callback points at this object, so an Answer has to outlive the request it was
  // handed to. One that is still held when the engine goes down must be declared ahead of the
  // engine.
  net::Responder responder() {
    return [this](net::HttpAnswer answer, net::WrittenCallback) {
      std::lock_guard<std::mutex> lock(mutex_);
      answer_ = std::move(answer);
      // Notified with the lock held, so a waiter on another thread cannot return from Wait and
      // destroy this Answer while notify_all is still running.
      cv_.notify_all();
    };
  }
  bool arrived() {
    std::lock_guard<std::mutex> lock(mutex_);
    return answer_.has_value();
  }
  // Checks for an answer before it sleeps, so one given inside HandleRequest returns at once.
  // After 5 seconds without one the test is marked failed and gets a default answer, so it goes on
  // instead of hanging. The answer is copied out and may be asked for again.
  net::HttpAnswer Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    EXPECT_TRUE(cv_.wait_for(lock, 5s, [&] { return answer_.has_value(); })) << "no answer";
    return answer_.value_or(net::HttpAnswer{});
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<net::HttpAnswer> answer_;
};

// A link with no socket behind it. The engine's side goes through the overrides, the client's side
// through Peer and PeerGone, and tests read what was sent from frames().
class FakeLink : public net::WebSocketLink {
 public:
  // Must run before Peer or PeerGone, which call the handlers without checking that they are set.
  // AttachWebSocket is what brings this about in the tests.
  void SetReceiver(TextHandler on_text, ClosedHandler on_closed) override {
    on_text_ = std::move(on_text);
    on_closed_ = std::move(on_closed);
  }
  void SendText(std::shared_ptr<const std::string> text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Frames after a close are not recorded, so frames().back() is the last thing that was sent
    // while the link was open.
    if (closed_) return;
    // Records a copy of the text. Keeping the shared string here would hold on to it for good, and
    // Deliver could no longer let it go. The copy also has to come before the move in the next
    // step.
    frames_.push_back(*text);
    if (holding_) queued_.push_back(std::move(text));
  }
  // Leaves queued_ alone, unlike Abort: frames not yet read stay held until Deliver.
  void Close() override {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  void Abort() override {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = aborted_ = true;
    // Letting go of the shared texts is what gives their bytes back to the send budget; the budget
    // test sees the total fall after this.
    queued_.clear();
  }
  // A peer that does not read: the frames stay queued until Deliver.
  void Hold() { holding_ = true; }
  // The peer takes all that is queued. holding_ stays set, so frames sent later queue up again.
  void Deliver() {
    std::lock_guard<std::mutex> lock(mutex_);
    queued_.clear();
  }
  bool aborted() {
    std::lock_guard<std::mutex> lock(mutex_);
    return aborted_;
  }
  // What the client sends.
  void Peer(const std::string& text) { on_text_(text); }
  // Called with mutex_ free, as in Peer: the engine may answer from inside the handler with
  // SendText or Close, which take this non-recursive mutex on the same thread.
  void PeerGone() { on_closed_(); }
  std::vector<std::string> frames() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
  }
  bool closed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
  }

 private:
  // Guards the frames, the queue and the two closing flags. The handlers and holding_ are set
  // without it, before any traffic.
  std::mutex mutex_;
  std::vector<std::string> frames_;
  std::vector<std::shared_ptr<const std::string>> queued_;
  bool holding_ = false;
  bool closed_ = false;
  bool aborted_ = false;
  TextHandler on_text_;
  ClosedHandler on_closed_;
};

// Carries no Origin header, so a session started with it counts as a local program's: against
// max_connections, not against any page's share.
std::shared_ptr<net::HttpRequest> Request(const std::string& method, const std::string& target,
                                     std::string body = "") {
  auto request = std::make_shared<net::HttpRequest>();
  request->method = method;
  request->target = target;
  request->body = std::move(body);
  return request;
}

// Only for requests that get an answer without further help. A poll with nothing to send is held,
// so Wait would give up and the engine would be left with a responder to a destroyed Answer; such
// polls use an Answer of their own.
net::HttpAnswer Call(EngineServer& engine, const std::string& method, const std::string& target,
                std::string body = "") {
  Answer answer;
  engine.HandleRequest(Request(method, target, std::move(body)), answer.responder());
  return answer.Wait();
}

// Splits a polling body into its packets, each written as length, colon, text: "1:26:4hello" gives
// "2" and "4hello". A body that does not decode fails the test and shows the body.
std::vector<std::string> Packets(const net::HttpAnswer& answer) {
  std::vector<std::string> packets;
  EXPECT_TRUE(DecodePayload(answer.body, &packets)) << answer.body;
  return packets;
}

// Takes the first header whose name matches exactly, case included; an absent one gives an empty
// string.
std::string Header(const net::HttpAnswer& answer, const std::string& name) {
  for (const auto& [key, value] : answer.headers) {
    if (key == name) return value;
  }
  return "";
}

// The sid of an open packet "0{"sid":"...",...}".
std::string SidOf(const std::string& open_packet) {
  // The 7 skips the searched text itself. In 0{"sid":"AB" the match is at 2, the id starts at 9,
  // the next quote is at 11, and so two characters are taken.
  size_t start = open_packet.find("\"sid\":\"") + 7;
  return open_packet.substr(start, open_packet.find('"', start) - start);
}

// Tests declare it before the engine, so that it is destroyed after it: the engine's destructor
// closes the remaining sessions, and their on_close still writes here.
struct Recorder {
  std::mutex mutex;
  std::vector<std::string> messages;
  std::vector<std::string> closes;
  std::shared_ptr<EngineConnection> last;

  // Sets both callbacks before returning, as EngineConnection demands, so no message can slip
  // past. The callbacks lock for themselves, since they may run on another thread than the test's.
  EngineServer::ConnectionHandler handler() {
    return [this](std::shared_ptr<EngineConnection> connection) {
      connection->on_message = [this](const std::string& data) {
        std::lock_guard<std::mutex> lock(mutex);
        messages.push_back(data);
      };
      connection->on_close = [this](const std::string& reason) {
        std::lock_guard<std::mutex> lock(mutex);
        closes.push_back(reason);
      };
      std::lock_guard<std::mutex> lock(mutex);
      last = connection;
    };
  }
};

// Without a sid this asks for a handshake; with "&sid=" and an id appended it addresses that
// session.
const std::string kPolling = "/socket.io/?EIO=3&transport=polling";

TEST(EngineServerTest, PollingHandshakePingAndLongPoll) {
  Recorder recorder;
  EngineServer engine(EngineOptions{}, recorder.handler());
  net::HttpAnswer open = Call(engine, "GET", kPolling);
  EXPECT_EQ(open.status, 200);
  EXPECT_EQ(Header(open, "Content-Type"), "text/plain; charset=UTF-8");
  std::vector<std::string> packets = Packets(open);
  ASSERT_EQ(packets.size(), 1u);
  std::string sid = SidOf(packets[0]);
  EXPECT_EQ(packets[0], "0{\"sid\":\"" + sid +
                            "\",\"upgrades\":[\"websocket\"],\"pingInterval\":25000,"
                            "\"pingTimeout\":60000}");
  ASSERT_EQ(sid.size(), 20u);
  EXPECT_EQ(sid.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  EXPECT_EQ(Header(open, "Set-Cookie"), "io=" + sid + "; Path=/; HttpOnly");

  const std::string session = kPolling + "&sid=" + sid;
  // Two packets in one body: the ping "2", whose pong "3" waits for the next GET, and the message
  // "4hello", which reaches on_message without its type digit.
  net::HttpAnswer posted = Call(engine, "POST", session, "1:26:4hello");
  EXPECT_EQ(posted.body, "ok");
  EXPECT_EQ(Header(posted, "Set-Cookie"), "io=" + sid + "; Path=/; HttpOnly");
  EXPECT_EQ(Packets(Call(engine, "GET", session)), std::vector<std::string>{"3"});
  EXPECT_EQ(recorder.messages, std::vector<std::string>{"hello"});

  // A poll with nothing to send waits until there is something.
  Answer waiting;
  engine.HandleRequest(Request("GET", session), waiting.responder());
  // Gives a wrong early answer time to show up before the check that none has come.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(waiting.arrived());
  recorder.last->Send("2[\"x\"]");
  // Send puts the engine's message type 4 in front of the data, and the poll that was held is
  // answered with it.
  EXPECT_EQ(Packets(waiting.Wait()), std::vector<std::string>{"42[\"x\"]"});
}

TEST(EngineServerTest, RefusesUnknownSidsTransportsAndTooManyConnections) {
  EngineOptions options;
  options.max_connections = 2;
  // A null connection handler is accepted; these sessions have no callbacks at all.
  EngineServer engine(options, nullptr);
  struct Case {
    std::string method, target;
    int status;
    std::string body;
  };
  // None of these may use up a slot: the two handshakes that follow must both fit under a limit of
  // two. The last case names a known transport, but a plain request cannot start it; that goes
  // through CheckUpgrade.
  const Case refusals[] = {
      {"GET", kPolling + "&sid=AAAAAAAAAAAAAAAAAAAA", 400, "invalid sid"},
      {"POST", kPolling + "&sid=AAAAAAAAAAAAAAAAAAAA", 400, "invalid sid"},
      {"GET", "/socket.io/?EIO=3&transport=flashsocket", 400, "invalid transport"},
      {"GET", "/socket.io/?EIO=3", 400, "invalid transport"},
      {"GET", "/socket.io/?EIO=3&transport=websocket", 400, "invalid transport"},
  };
  for (const Case& c : refusals) {
    net::HttpAnswer answer = Call(engine, c.method, c.target);
    EXPECT_EQ(answer.status, c.status) << c.target;
    EXPECT_EQ(answer.body, c.body) << c.target;
  }
  EXPECT_EQ(Call(engine, "GET", kPolling).status, 200);
  EXPECT_EQ(Call(engine, "GET", kPolling).status, 200);
  net::HttpAnswer third = Call(engine, "GET", kPolling);
  EXPECT_EQ(third.status, 503);
  EXPECT_EQ(third.body, "too many connections");
  // Upgrades are measured against the same limit as polling handshakes, and are refused before any
  // link exists.
  auto upgrade = engine.CheckUpgrade(*Request("GET", "/socket.io/?EIO=3&transport=websocket"));
  EXPECT_EQ(upgrade.status, 503);
}

TEST(EngineServerTest, NoPageOriginTakesMoreThanItsShare) {
  EngineOptions options;
  options.max_connections = 8;
  options.max_connections_per_origin = 2;
  EngineServer engine(options, nullptr);
  // An empty origin adds no header at all, which makes the request one of no page.
  auto from = [](const std::string& origin, const std::string& target = kPolling) {
    auto request = Request("GET", target);
    if (!origin.empty()) request->headers.emplace_back("Origin", origin);
    return request;
  };
  auto handshake = [&](const std::string& origin) {
    Answer answer;
    engine.HandleRequest(from(origin), answer.responder());
    return answer.Wait();
  };
  EXPECT_EQ(handshake("http://flood.example").status, 200);
  EXPECT_EQ(handshake("http://flood.example").status, 200);
  net::HttpAnswer refused = handshake("http://flood.example");
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.body, "too many connections from this origin");
  EXPECT_EQ(engine.CheckUpgrade(*from("http://flood.example", "/socket.io/?EIO=3&transport=websocket"))
                .status,
            503);
  // Other pages and local programs still get in, up to the limit of all.
  EXPECT_EQ(handshake("https://his.example.org").status, 200);
  // Two sessions of the first page, one of the second and these five make the eight allowed. Five
  // also exceeds the share of two, showing that the share does not bind requests without an
  // origin.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(handshake("").status, 200) << i;
  EXPECT_EQ(handshake("").status, 503);
  EXPECT_EQ(engine.ConnectionCount(), 8u);
}

TEST(EngineServerTest, EndsSessionsThatNeverComeBackAfterTheirHandshake) {
  Recorder recorder;
  EngineOptions options;
  options.handshake_timeout = 200ms;
  // With a share of one, the page's second handshake tells whether its first session still lives:
  // 503 while it does, 200 once it has ended.
  options.max_connections_per_origin = 1;
  // It stands before the engine because it is still unanswered when the test ends, and closing the
  // session in the engine's destructor answers it.
  Answer poll;  // the next poll of a client that came back, held open
  EngineServer engine(options, recorder.handler());
  auto handshake = [&]() {
    auto request = Request("GET", kPolling);
    request->headers.emplace_back("Origin", "http://flood.example");
    Answer answer;
    engine.HandleRequest(request, answer.responder());
    return answer.Wait();
  };
  std::string unused = SidOf(Packets(handshake())[0]);
  EXPECT_EQ(handshake().status, 503);
  // Sent without an origin, so it gets in although the page's only slot is taken.
  std::string used = SidOf(Packets(Call(engine, "GET", kPolling))[0]);
  engine.HandleRequest(Request("GET", kPolling + "&sid=" + used), poll.responder());
  // Three times the handshake timeout, which leaves the housekeeping thread room to notice.
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(Call(engine, "GET", kPolling + "&sid=" + unused).body, "invalid sid");
  EXPECT_FALSE(poll.arrived()) << "a session in use was ended";
  // The slot of that page is free again.
  EXPECT_EQ(handshake().status, 200);
  // The session was ended from the engine's side, not by a call of this test, so the list may be
  // written on another thread.
  std::lock_guard<std::mutex> lock(recorder.mutex);
  EXPECT_EQ(recorder.closes, std::vector<std::string>{"handshake timeout"});
}

// Without sessions the housekeeper sleeps; the next session still has its
// handshake watched, also after every earlier one has ended.
TEST(EngineServerTest, WatchesSessionsAgainAfterAnIdleSpell) {
  Recorder recorder;
  EngineOptions options;
  options.handshake_timeout = 200ms;
  EngineServer engine(options, recorder.handler());
  for (int round = 0; round < 2; ++round) {
    std::string sid = SidOf(Packets(Call(engine, "GET", kPolling))[0]);
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(engine.ConnectionCount(), 0u) << "round " << round;
    EXPECT_EQ(Call(engine, "GET", kPolling + "&sid=" + sid).body, "invalid sid");
    // Lets the housekeeper come to rest before round two, whose session must then wake it again.
    std::this_thread::sleep_for(300ms);  // idle: no session at all
  }
  std::lock_guard<std::mutex> lock(recorder.mutex);
  EXPECT_EQ(recorder.closes, std::vector<std::string>(2, "handshake timeout"));
}

TEST(EngineServerTest, MalformedPostEndsTheSession) {
  Recorder recorder;
  EngineServer engine(EngineOptions{}, recorder.handler());
  // In turn: a length of 3 with two characters after it, a packet type that does not exist, a byte
  // that is not UTF-8, and a lone letter where the type digit belongs.
  for (std::string body : {"3:ab", "1:7", "2:4\xff", "1:b"}) {
    std::string sid = SidOf(Packets(Call(engine, "GET", kPolling))[0]);
    net::HttpAnswer answer = Call(engine, "POST", kPolling + "&sid=" + sid, body);
    EXPECT_EQ(answer.status, 400) << body;
    EXPECT_EQ(Call(engine, "GET", kPolling + "&sid=" + sid).body, "invalid sid") << body;
  }
  EXPECT_EQ(recorder.closes, std::vector<std::string>(4, "parse error"));
}

TEST(EngineServerTest, APollingClientThatNeverGetsCannotGrowItsOutboxWithoutEnd) {
  Recorder recorder;
  EngineOptions options;
  // Room for four pongs of 1000 bytes, but not for a fifth.
  options.max_outbox_bytes = 4096;
  EngineServer engine(options, recorder.handler());
  const std::string session = kPolling + "&sid=" + SidOf(Packets(Call(engine, "GET", kPolling))[0]);
  // Its pong holds 1000 bytes, text and all.
  const std::string ping = "2" + std::string(999 - kBytesHeldPerPacket, 'p');
  const std::string payload = std::to_string(ping.size()) + ":" + ping;
  // Polling in between keeps the outbox small.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Call(engine, "POST", session, payload).body, "ok");
    // One GET takes all four pongs and empties the outbox. Over three rounds 12000 bytes pass
    // through, so the limit applies to what is held at one time and not to a session's total.
    EXPECT_EQ(Packets(Call(engine, "GET", session)), std::vector<std::string>(4, "3" + ping.substr(1)));
  }
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Call(engine, "POST", session, payload).body, "ok");
  // The fifth pong finds no room: the session ends.
  Call(engine, "POST", session, payload);
  EXPECT_EQ(Call(engine, "GET", session).body, "invalid sid");
  EXPECT_EQ(recorder.closes, std::vector<std::string>{"outbox full"});
  EXPECT_EQ(engine.ConnectionCount(), 0u);
}

TEST(EngineServerTest, EmptyPingsCountWhatTheirPongsHold) {
  Recorder recorder;
  EngineOptions options;
  options.max_outbox_bytes = 4096;
  EngineServer engine(options, recorder.handler());
  const std::string session = kPolling + "&sid=" + SidOf(Packets(Call(engine, "GET", kPolling))[0]);
  // Thirty one-byte pongs are 30 bytes of text but hold more than 4096.
  std::string payload;
  // The pongs reach 4096 only if each counts for at least 137 bytes, so this rests on
  // kBytesHeldPerPacket being 136 or more: 30 times 137 is 4110.
  for (int i = 0; i < 30; ++i) payload += "1:2";
  Call(engine, "POST", session, payload);
  EXPECT_EQ(Call(engine, "GET", session).body, "invalid sid");
  EXPECT_EQ(recorder.closes, std::vector<std::string>{"outbox full"});
  // Ending the session also gives back what its outbox held.
  EXPECT_EQ(engine.HeldForClients(), 0u);
}

// A WebSocket session from the start, from the page `origin`.
std::shared_ptr<FakeLink> OpenLink(EngineServer& engine, const std::string& origin) {
  auto request = Request("GET", "/socket.io/?EIO=3&transport=websocket");
  request->headers.emplace_back("Origin", origin);
  auto link = std::make_shared<FakeLink>();
  // Set before attaching, so that no frame escapes the queue.
  link->Hold();
  // The answer of CheckUpgrade is handed on because it carries the id the new session is to take.
  engine.AttachWebSocket(*request, engine.CheckUpgrade(*request), link);
  return link;
}

TEST(EngineServerTest, LinksThatDoNotReadShareOneBudgetWithAShareForEachOrigin) {
  Recorder recorder;
  EngineOptions options;
  // The limit for all sessions together first, then the share of one page origin.
  options.send_budget = {3000, 2000};
  EngineServer engine(options, recorder.handler());
  // One type digit, the filler and the overhead come to 500. This needs kBytesHeldPerPacket to
  // stay below 500, or the subtraction would go under zero.
  const std::string ping = "2" + std::string(499 - kBytesHeldPerPacket, 'p');  // pongs hold 500
  auto first = OpenLink(engine, "http://a.example");
  auto second = OpenLink(engine, "http://a.example");
  auto other = OpenLink(engine, "http://b.example");
  // Two pongs each from a.example: its share holds four.
  for (int i = 0; i < 2; ++i) {
    first->Peer(ping);
    second->Peer(ping);
  }
  // Exactly four pongs of 500. The open packets are queued on these links too, yet add nothing to
  // the sum.
  EXPECT_EQ(engine.HeldForClients(), 2000u);
  // A fifth is past the share: the link that queues it is dropped with its
  // frames; the origin's other link and other origins go on.
  second->Peer(ping);
  EXPECT_TRUE(second->aborted());
  EXPECT_FALSE(first->closed());
  // The refused pong was never counted, and the two that the dropped link had queued, 1000 bytes,
  // are returned; what is left belongs to the first link.
  EXPECT_EQ(engine.HeldForClients(), 1000u);
  // These bring b.example to 2000 and, with the 1000 of the first link, the whole to 3000. Filling
  // a limit exactly is allowed; only the next packet is refused.
  for (int i = 0; i < 4; ++i) other->Peer(ping);
  EXPECT_FALSE(other->closed());
  // The ceiling: b.example's fifth pong finds 3000 held in all.
  other->Peer(ping);
  EXPECT_TRUE(other->aborted());
  EXPECT_EQ(recorder.closes, (std::vector<std::string>(2, "no room for its frames")));
  // Frames the peer takes give their bytes back.
  first->Deliver();
  EXPECT_EQ(engine.HeldForClients(), 0u);
  // With its bytes given back the same link can be answered again, so its session was not harmed
  // by the others' end.
  first->Peer(ping);
  EXPECT_EQ(first->frames().back(), "3" + ping.substr(1));
  EXPECT_EQ(engine.ConnectionCount(), 1u);
}

TEST(EngineServerTest, OverlappingPollsEndTheSession) {
  Recorder recorder;
  EngineServer engine(EngineOptions{}, recorder.handler());
  std::string sid = SidOf(Packets(Call(engine, "GET", kPolling))[0]);
  Answer first;
  engine.HandleRequest(Request("GET", kPolling + "&sid=" + sid), first.responder());
  // The second poll is refused, and the one already waiting is released with the close packet "1"
  // instead of being left hanging.
  EXPECT_EQ(Call(engine, "GET", kPolling + "&sid=" + sid).status, 400);
  EXPECT_EQ(Packets(first.Wait()), std::vector<std::string>{"1"});
}

TEST(EngineServerTest, UpgradesPollingToWebSocket) {
  Recorder recorder;
  EngineServer engine(EngineOptions{}, recorder.handler());
  std::string sid = SidOf(Packets(Call(engine, "GET", kPolling))[0]);
  const std::string session = kPolling + "&sid=" + sid;
  Answer pending;
  // Held open on purpose: the upgrade has to release a poll that is waiting.
  engine.HandleRequest(Request("GET", session), pending.responder());

  // The sid makes this a probe of the existing session; without one it would start a new session.
  auto ws_request = Request("GET", "/socket.io/?EIO=3&transport=websocket&sid=" + sid);
  net::HttpAnswer accepted = engine.CheckUpgrade(*ws_request);
  EXPECT_EQ(accepted.status, 101);
  EXPECT_EQ(Header(accepted, "Set-Cookie"), "io=" + sid + "; Path=/; HttpOnly");
  auto link = std::make_shared<FakeLink>();
  engine.AttachWebSocket(*ws_request, accepted, link);
  // The probe is answered on the new link, while the waiting poll gets the empty packet "6", so
  // the client can finish polling before it switches.
  link->Peer("2probe");
  EXPECT_EQ(link->frames(), std::vector<std::string>{"3probe"});
  EXPECT_EQ(Packets(pending.Wait()), std::vector<std::string>{"6"});
  // Sent while the upgrade is under way: held for the new transport.
  recorder.last->Send("held");
  // During the upgrade a poll is answered at once with "6" and not with the message; handing it
  // out here as well could deliver it twice or out of order.
  EXPECT_EQ(Packets(Call(engine, "GET", session)), std::vector<std::string>{"6"});
  // The client's "5" completes the switch, and what was held goes out on the link straight away.
  link->Peer("5");
  EXPECT_EQ(link->frames(), (std::vector<std::string>{"3probe", "4held"}));
  link->Peer("2");
  link->Peer("4over websocket");
  EXPECT_EQ(link->frames().back(), "3");
  EXPECT_EQ(recorder.messages, std::vector<std::string>{"over websocket"});
  // The session still exists, so the refusal is about the transport and not about the sid.
  EXPECT_EQ(Call(engine, "GET", session).body, "invalid transport");

  // After the switch the session lives and dies with its link.
  link->PeerGone();
  EXPECT_EQ(recorder.closes, std::vector<std::string>{"transport close"});
  EXPECT_EQ(engine.ConnectionCount(), 0u);
}

TEST(EngineServerTest, FailedProbeLeavesTheClientOnPolling) {
  Recorder recorder;
  EngineServer engine(EngineOptions{}, recorder.handler());
  std::string sid = SidOf(Packets(Call(engine, "GET", kPolling))[0]);
  auto ws_request = Request("GET", "/socket.io/?EIO=3&transport=websocket&sid=" + sid);
  auto link = std::make_shared<FakeLink>();
  engine.AttachWebSocket(*ws_request, engine.CheckUpgrade(*ws_request), link);
  link->Peer("5");  // an upgrade without a probe
  EXPECT_TRUE(link->closed());
  // Only the probing link was closed; the session goes on and its messages still wait for a GET.
  recorder.last->Send("still polling");
  EXPECT_EQ(Packets(Call(engine, "GET", kPolling + "&sid=" + sid)),
            std::vector<std::string>{"4still polling"});
}

TEST(EngineServerTest, WebSocketFromTheStart) {
  Recorder recorder;
  EngineServer engine(EngineOptions{}, recorder.handler());
  auto link = std::make_shared<FakeLink>();
  auto ws_request = Request("GET", "/socket.io/?EIO=3&transport=websocket");
  net::HttpAnswer accepted = engine.CheckUpgrade(*ws_request);
  ASSERT_EQ(accepted.status, 101);
  engine.AttachWebSocket(*ws_request, accepted, link);
  ASSERT_EQ(link->frames().size(), 1u);
  const std::string open = link->frames()[0];
  // The handshake's cookie named the id the session took.
  EXPECT_EQ(Header(accepted, "Set-Cookie"), "io=" + SidOf(open) + "; Path=/; HttpOnly");
  // No upgrade is offered, as the session is already on the transport it would upgrade to.
  EXPECT_NE(open.find("\"upgrades\":[]"), std::string::npos) << open;
  EXPECT_EQ(open[0], '0');
  link->Peer("4a");
  // The first character is no packet type. One such frame ends the session and closes the link, as
  // a malformed POST does for polling.
  link->Peer("not a packet");
  EXPECT_EQ(recorder.messages, std::vector<std::string>{"a"});
  EXPECT_EQ(recorder.closes, std::vector<std::string>{"parse error"});
  EXPECT_TRUE(link->closed());
}

TEST(EngineServerTest, DropsASilentClientAfterIntervalAndTimeout) {
  Recorder recorder;
  EngineOptions options;
  // A client may stay silent for interval plus timeout, 200 ms here. The handshake timeout keeps
  // its default of 10 seconds and so plays no part.
  options.ping_interval = 100ms;
  options.ping_timeout = 100ms;
  EngineServer engine(options, recorder.handler());
  std::string quiet = SidOf(Packets(Call(engine, "GET", kPolling))[0]);
  std::string lively = SidOf(Packets(Call(engine, "GET", kPolling))[0]);
  // Ten pings 60 ms apart cover 600 ms, three times the allowed silence, with each gap well inside
  // it.
  for (int i = 0; i < 10; ++i) {
    std::this_thread::sleep_for(60ms);
    ASSERT_EQ(Call(engine, "POST", kPolling + "&sid=" + lively, "1:2").body, "ok");
  }
  EXPECT_EQ(Call(engine, "GET", kPolling + "&sid=" + quiet).body, "invalid sid");
  // The lively client only posted, so its ten pongs are all waiting for this first poll.
  EXPECT_EQ(Packets(Call(engine, "GET", kPolling + "&sid=" + lively)),
            std::vector<std::string>(10, "3"));
  std::lock_guard<std::mutex> lock(recorder.mutex);
  EXPECT_EQ(recorder.closes, std::vector<std::string>{"ping timeout"});
}

TEST(EngineServerTest, CloseAllTellsEveryTransport) {
  Recorder recorder;
  EngineServer engine(EngineOptions{}, recorder.handler());
  std::string sid = SidOf(Packets(Call(engine, "GET", kPolling))[0]);
  Answer pending;
  engine.HandleRequest(Request("GET", kPolling + "&sid=" + sid), pending.responder());
  auto link = std::make_shared<FakeLink>();
  auto ws_request = Request("GET", "/socket.io/?EIO=3&transport=websocket");
  engine.AttachWebSocket(*ws_request, engine.CheckUpgrade(*ws_request), link);
  engine.CloseAll();
  EXPECT_EQ(Packets(pending.Wait()), std::vector<std::string>{"1"});
  // FakeLink drops frames after a close, so finding "1" here proves the close packet went out
  // before the link was closed.
  EXPECT_EQ(link->frames().back(), "1");
  EXPECT_TRUE(link->closed());
  EXPECT_EQ(engine.ConnectionCount(), 0u);
  EXPECT_EQ(recorder.closes.size(), 2u);
}

// The socket.io layer over a WebSocket session.
struct SocketIoFixture {
  // The mutex and the log come before the server so that they are destroyed after it; handlers
  // that run while it shuts down may still call Note.
  std::mutex mutex;
  std::vector<std::string> log;
  SocketIoServer server{EngineOptions{}, [this](SocketIoSocket& socket) {
                          socket.Join("room");
                          socket.On("echo", [](const EventArguments& args) {
                            // The returned text is the JSON array of the acknowledgement's
                            // arguments; an empty optional, as in "quiet", means no
                            // acknowledgement.
                            return std::optional<std::string>("[" + JsonString(args.Text(0)) +
                                                              "]");
                          });
                          socket.On("quiet", [this](const EventArguments& args) {
                            // An argument that was not sent reads as empty text, and one that is
                            // an object reads as its JSON: the log shows {"x":true} and then
                            // nothing after the bar.
                            Note("quiet " + args.Text(0) + "|" + args.Text(1));
                            return std::optional<std::string>();
                          });
                          socket.OnError([this](const std::string& text) { Note("error " + text); });
                          socket.OnDisconnect([this](const std::string& r) { Note("gone " + r); });
                        }};
  void Note(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    log.push_back(line);
  }
  std::shared_ptr<FakeLink> Connect() {
    auto link = std::make_shared<FakeLink>();
    auto request = Request("GET", "/socket.io/?EIO=3&transport=websocket");
    server.engine().AttachWebSocket(*request, server.engine().CheckUpgrade(*request), link);
    return link;
  }
};

TEST(SocketIoTest, ConnectEventsAcksErrorsAndRooms) {
  SocketIoFixture f;
  auto a = f.Connect();
  auto b = f.Connect();
  // The engine's open packet, then the "40" with which the socket.io layer reports the connection.
  ASSERT_EQ(a->frames().size(), 2u);
  EXPECT_EQ(a->frames()[1], "40");
  EXPECT_EQ(f.server.RoomSize("room"), 2u);

  // Read as engine message 4, event 2, ack id 1. The reply is message 4, ack 3 and the same id.
  a->Peer("421[\"echo\",\"hi\"]");
  EXPECT_EQ(a->frames().back(), "431[\"hi\"]");
  // Without an id the handler's result is dropped, so the previous reply is still the last frame.
  a->Peer("42[\"echo\",\"no ack asked\"]");
  EXPECT_EQ(a->frames().back(), "431[\"hi\"]");
  a->Peer("427[\"quiet\",{\"x\":true}]");  // an ack asked of a handler with none: nothing sent
  EXPECT_EQ(a->frames().back(), "431[\"hi\"]");
  a->Peer("42[\"unknown event\"]");
  a->Peer("40/admin");
  EXPECT_EQ(a->frames().back(), "44/admin,\"Invalid namespace\"");
  a->Peer("44\"client trouble\"");

  // Arguments are passed as finished JSON, hence JsonString around the text.
  f.server.EmitToRoom("room", "card message", {JsonString("AAA=")});
  EXPECT_EQ(a->frames().back(), "42[\"card message\",\"AAA=\"]");
  EXPECT_EQ(b->frames().back(), "42[\"card message\",\"AAA=\"]");

  b->Peer("4not socket.io");  // the client loses its connection
  EXPECT_TRUE(b->closed());
  EXPECT_EQ(f.server.RoomSize("room"), 1u);
  // A socket.io disconnect from the client: it takes the socket out of its room, as the lost
  // connection did for the other.
  a->Peer("41");
  EXPECT_EQ(f.server.RoomSize("room"), 0u);
  // The unknown event left no entry. Both ways of ending report the same reason, first for the
  // second client and then for the first.
  EXPECT_EQ(f.log, (std::vector<std::string>{"quiet {\"x\":true}|", "error client trouble",
                                             "gone forced close", "gone forced close"}));
}

}  // namespace
}  // namespace pelquin::webapi::push
