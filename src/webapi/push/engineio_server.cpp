/*
 * Runs Engine.IO sessions over HTTP long polling, over WebSocket, or moving from the first to the
 * second. HandleRequest creates or finds a session and passes a GET to Poll and a POST to Receive;
 * for a WebSocket, CheckUpgrade approves the handshake and AttachWebSocket then needs the same
 * request and the answer it gave. Outgoing packets go through Enqueue to the link, a waiting GET
 * or the outbox, within the budget of the session's origin. The server's mutex guards the session
 * table and each session has its own for its transport state. A housekeeper thread ends sessions
 * that fall silent or are never used.
 */
#include "webapi/push/engineio_server.h"

#include <random>
#include <vector>

#include "webapi/push/packet.h"
#include "webapi/push/payload.h"
#include "net/query.h"

namespace pelquin::webapi::push {

namespace {

using Clock = std::chrono::steady_clock;
using Packet = std::shared_ptr<const std::string>;

// The text is immutable and shared, so a queue and a link can hold the same packet without copying
// it.
Packet MakePacket(EngineType type, std::string_view data = {}) {
  return std::make_shared<const std::string>(EncodeEnginePacket(type, data));
}

// The uses here are all refusals, with status 400 or 503, and carry no session cookie.
net::HttpAnswer TextAnswer(int status, std::string body) {
  net::HttpAnswer answer;
  answer.status = status;
  answer.SetHeader("Content-Type", "text/plain; charset=utf-8");
  answer.body = std::move(body);
  return answer;
}

}  // namespace

// Each draw gives five characters of six bits, 30 of its 32 bits, so four draws fill the 20
// characters. The mask 63 fits because the alphabet has exactly 64 characters. Create relies on
// the length of 20 to recognise a usable id.
std::string NewConnectionId() {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  // The one random device is shared by all threads, and the standard library does not promise that
  // concurrent calls on it are safe.
  static std::mutex mutex;
  static std::random_device device;
  std::lock_guard<std::mutex> lock(mutex);
  std::string id;
  while (id.size() < 20) {
    uint32_t bits = device();
    for (int k = 0; k < 5 && id.size() < 20; ++k, bits >>= 6) id += kAlphabet[bits & 63];
  }
  return id;
}

// One client's session. It starts on polling or directly on WebSocket; a polling session may try a
// second link as probe_, which becomes ws_ once the client confirms it. The owner's handlers are
// taken out under mutex_ and called after its release, because they may come back through Send or
// Close, which lock the same non-recursive mutex.
class EngineServer::Session : public EngineConnection,
                              public std::enable_shared_from_this<Session> {
 public:
  // last_seen_ is initialised from started_, which works only because started_ is declared before
  // it.
  Session(EngineServer* server, std::string id, std::string origin,
          std::shared_ptr<SendAccount> account)
      : server_(server),
        id_(std::move(id)),
        origin_(std::move(origin)),
        account_(std::move(account)),
        started_(Clock::now()),
        last_seen_(started_) {}

  const std::string& id() const override { return id_; }

  void Send(std::string_view data) override {
    Enqueue(MakePacket(EngineType::kMessage, data), false);
  }

  void SendEncoded(Packet packet) override { Enqueue(std::move(packet), true); }

  void Close() override { End("forced close", true); }

  // Ends the session once: tells the peer when asked to, drops it from the
  // server and tells the owner. With `drop_link`, a WebSocket is closed at
  // once with whatever it still queues (a peer that does not read would
  // keep a close frame waiting behind them).
  void End(const std::string& reason, bool tell_peer, bool drop_link = false) {
    std::shared_ptr<net::WebSocketLink> ws, probe;
    net::Responder poll;
    std::function<void(const std::string&)> closed;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Several threads may try to end a session at once; the first one wins, and its reason is
      // the one the owner hears.
      if (closed_) return;
      closed_ = true;
      ws = std::move(ws_);
      probe = std::move(probe_);
      poll = std::move(poll_);
      // Reset by hand, because a moved-from responder is not relied on to be empty, and poll_ is
      // tested elsewhere to see whether a GET is waiting.
      poll_ = nullptr;
      outbox_.clear();
      outbox_bytes_ = 0;
      outbox_charge_.Release();
      closed = std::move(on_close);
      // Dropping both handlers also frees what they captured, which could otherwise keep the
      // session alive if it includes a pointer to it.
      on_close = nullptr;
      on_message = nullptr;
    }
    Packet close = MakePacket(EngineType::kClose);
    if (ws && drop_link) {
      ws->Abort();
    } else if (ws) {
      if (tell_peer) ws->SendText(close);
      ws->Close();
    }
    if (probe) probe->Close();
    // A waiting GET needs an answer in any case, so it gets the close packet even when tell_peer
    // is false.
    if (poll) AnswerPoll(poll, {close});
    // Takes the server's mutex, so it comes after mutex_ is released; this path never holds both.
    // It also drops the table's reference to the session.
    server_->Remove(id_, origin_);
    if (closed) closed(reason);
  }

  // GET: answers at once with what is waiting, or holds the answer.
  void Poll(net::Responder respond) {
    std::vector<Packet> batch;
    bool overlap = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A request may have found the session just before it ended; the client then learns of the
      // end from this packet.
      if (closed_) {
        batch.push_back(MakePacket(EngineType::kClose));
      } else if (ws_) {
        respond(TextAnswer(400, "invalid transport"), nullptr);
        return;
      } else if (poll_) {
        overlap = true;
      } else if (upgrading_) {
        // The noop ends this GET at once so that the client can finish its upgrade. Packets in the
        // outbox stay there for the WebSocket.
        batch.push_back(MakePacket(EngineType::kNoop));
      } else if (!outbox_.empty()) {
        TakeOutbox(&batch);
      } else {
        // Held until Enqueue has a packet, a probe or upgrade needs polling to stop, or End closes
        // the session.
        poll_ = std::move(respond);
        return;
      }
    }
    if (overlap) {
      respond(TextAnswer(400, "overlapping poll"), nullptr);
      // End answers the older GET, still held in poll_, with a close packet.
      End("overlap from client", true);
      return;
    }
    AnswerPoll(respond, batch);
  }

  // POST: the packets of a payload.
  void Receive(const std::string& body, const net::Responder& respond) {
    std::vector<std::string> packets;
    if (!DecodePayload(body, &packets)) {
      respond(TextAnswer(400, "bad request"), nullptr);
      End("parse error", true);
      return;
    }
    // All packets are parsed before the first is handled, so a payload with one malformed packet
    // delivers nothing.
    std::vector<EnginePacket> parsed;
    for (const std::string& text : packets) {
      std::optional<EnginePacket> packet = ParseEnginePacket(text);
      if (!packet) {
        respond(TextAnswer(400, "bad request"), nullptr);
        End("parse error", true);
        return;
      }
      parsed.push_back(std::move(*packet));
    }
    net::HttpAnswer answer;
    answer.SetHeader("Content-Type", "text/html");
    answer.SetHeader("Set-Cookie", Cookie());
    answer.body = "ok";
    // The POST is answered before its packets are handled, so it does not wait for the owner's
    // message handler. If one of the packets ends the session, Handle drops those after it.
    respond(std::move(answer), nullptr);
    for (EnginePacket& packet : parsed) Handle(packet);
  }

  // Takes a link for an upgrade only while the session is open, still on polling and without
  // another probe; otherwise the link is closed. Polling goes on until OnProbeText sees the
  // client's confirmation.
  void AttachProbe(std::shared_ptr<net::WebSocketLink> link) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      in_use_ = true;
      if (!closed_ && !ws_ && !probe_) {
        probe_ = link;
        SetReceiver(link);
        return;
      }
    }
    link->Close();
  }

  // A session that starts on WebSocket: the open packet goes first.
  void AttachDirect(const std::shared_ptr<net::WebSocketLink>& link, const std::string& open_data) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Set before the receiver is installed, so that OnLinkText recognises the first text as
      // coming from the active link.
      ws_ = link;
      in_use_ = true;
    }
    SetReceiver(link);
    link->SendText(MakePacket(EngineType::kOpen, open_data));
  }

  void SetReceiver(const std::shared_ptr<net::WebSocketLink>& link) {
    // The session owns the link, so a strong pointer in the link's callbacks would form a cycle
    // and neither would be freed. The raw pointer only tells which link is speaking: it is
    // compared, not dereferenced.
    std::weak_ptr<Session> weak = shared_from_this();
    net::WebSocketLink* raw = link.get();
    link->SetReceiver(
        [weak, raw](std::string text) {
          if (auto self = weak.lock()) self->OnLinkText(raw, text);
        },
        [weak, raw]() {
          if (auto self = weak.lock()) self->OnLinkClosed(raw);
        });
  }

  bool Expired(Clock::time_point now, std::chrono::milliseconds allowance) {
    std::lock_guard<std::mutex> lock(mutex_);
    return !closed_ && now - last_seen_ > allowance;
  }

  // The client has come back after its handshake: a poll, a post or a
  // WebSocket. A session that starts on WebSocket is in use from the start.
  void MarkInUse() {
    std::lock_guard<std::mutex> lock(mutex_);
    in_use_ = true;
  }
  bool UnusedSince(Clock::time_point now, std::chrono::milliseconds allowance) {
    std::lock_guard<std::mutex> lock(mutex_);
    return !closed_ && !in_use_ && now - started_ > allowance;
  }

  // The handshake's open packet, before anything else can be queued. Its
  // answer takes it at once, so it is not charged.
  void Queue(Packet packet) {
    std::lock_guard<std::mutex> lock(mutex_);
    outbox_bytes_ += HeldBytes(packet->size());
    outbox_.push_back(std::move(packet));
  }

  std::string Cookie() const { return server_->options_.cookie + "=" + id_ + "; Path=/; HttpOnly"; }

 private:
  // Queues a packet for the client on its transport. One encoded once for
  // many clients (`shared`) holds its text once, whoever has it queued: each
  // queue is charged only what it adds.
  void Enqueue(Packet packet, bool shared) {
    // Two limits use different measures. The outbox limit counts a packet's full size even when
    // its text is shared, while the origin's budget is charged only the fixed overhead for a
    // shared one.
    const size_t cost = shared ? kBytesHeldPerPacket : HeldBytes(packet->size());
    std::shared_ptr<net::WebSocketLink> link;
    net::Responder poll;
    std::vector<Packet> batch;
    const char* overflow = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (closed_) return;
      if (ws_) {
        // On WebSocket the outbox is bypassed, so max_outbox_bytes does not apply; the budget is
        // what limits the frames still queued in the link.
        link = ws_;
      } else if (outbox_bytes_ + HeldBytes(packet->size()) > server_->options_.max_outbox_bytes) {
        overflow = "outbox full";
      } else if (!account_->Take(cost, &outbox_charge_)) {
        overflow = "no room for its packets";
      } else {
        outbox_bytes_ += HeldBytes(packet->size());
        outbox_.push_back(std::move(packet));
        // The new packet joins the queue first and the GET then takes the whole queue, which keeps
        // the packets in order. During an upgrade they stay for the new link.
        if (poll_ && !upgrading_) {
          poll = std::move(poll_);
          poll_ = nullptr;
          TakeOutbox(&batch);
        }
      }
    }
    // End locks mutex_ itself, so an overflow is only noted inside the block and acted on here.
    if (overflow) return End(overflow, true);
    if (link && !SendOnLink(*link, std::move(packet), cost)) {
      return End("no room for its frames", false, true);
    }
    if (poll) AnswerPoll(poll, batch);
  }

  // Hands the link a frame that carries its charge: the bytes count until
  // the link has written the frame or dropped it. False when the budget has
  // no room for them.
  bool SendOnLink(net::WebSocketLink& link, Packet packet, size_t cost) {
    struct Charged {
      Packet packet;
      SendCharge charge;
    };
    SendCharge charge;
    if (!account_->Take(cost, &charge)) return false;
    auto held = std::make_shared<Charged>(Charged{std::move(packet), std::move(charge)});
    // This aliasing shared_ptr points at the text but owns the whole Charged record. When the link
    // lets go of the frame, the charge goes with it.
    link.SendText(Packet(held, held->packet.get()));
    return true;
  }

  // Called with mutex_ held.
  void TakeOutbox(std::vector<Packet>* batch) {
    batch->swap(outbox_);
    outbox_.clear();
    outbox_bytes_ = 0;
    // The bytes stop counting once a batch is taken. When the batch moves to a WebSocket,
    // SendOnLink charges each packet anew.
    outbox_charge_.Release();
  }

  void AnswerPoll(const net::Responder& respond, const std::vector<Packet>& batch) {
    std::vector<std::string> texts;
    texts.reserve(batch.size());
    for (const Packet& p : batch) texts.push_back(*p);
    net::HttpAnswer answer;
    answer.SetHeader("Content-Type", "text/plain; charset=UTF-8");
    answer.SetHeader("Set-Cookie", Cookie());
    answer.body = EncodePayload(texts);
    respond(std::move(answer), nullptr);
  }

  void Handle(const EnginePacket& packet) {
    std::function<void(const std::string&)> deliver;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (closed_) return;
      // Anything from the peer shows it is alive, not only its pings.
      last_seen_ = Clock::now();
      // Copied under the lock, so that End can clear on_message from another thread while this
      // call is still running.
      if (packet.type == EngineType::kMessage) deliver = on_message;
    }
    switch (packet.type) {
      case EngineType::kPing:
        Enqueue(MakePacket(EngineType::kPong, packet.data), false);
        break;
      case EngineType::kMessage:
        if (deliver) deliver(packet.data);
        break;
      case EngineType::kClose:
        // The peer is leaving by itself, so a WebSocket gets no close packet in return.
        End("transport close", false);
        break;
      default:
        break;  // open, pong, upgrade and noop mean nothing coming from a client here
    }
  }

  void OnLinkText(net::WebSocketLink* link, const std::string& text) {
    std::optional<EnginePacket> packet = ParseEnginePacket(text);
    bool active, probing;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      active = ws_.get() == link;
      probing = probe_.get() == link;
    }
    // Text from a link that is neither active nor being probed, such as one the session has
    // already let go, is ignored.
    if (active) {
      if (!packet) return End("parse error", true);
      return Handle(*packet);
    }
    if (probing) OnProbeText(packet);
  }

  // Runs the upgrade in two steps. A ping carrying "probe" is answered with a pong on the probe
  // link, and a waiting GET is released with a noop. The upgrade packet then makes the probe the
  // session's transport and moves the outbox onto it. Anything else, including an upgrade packet
  // without the ping before it, closes the probe and leaves the session on polling.
  void OnProbeText(const std::optional<EnginePacket>& packet) {
    std::shared_ptr<net::WebSocketLink> probe, failed;
    net::Responder poll;
    std::vector<Packet> batch;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (closed_ || !probe_) return;
      last_seen_ = Clock::now();
      if (packet && packet->type == EngineType::kPing && packet->data == "probe") {
        // The pending poll ends with a noop so the client can pause polling.
        upgrading_ = true;
        probe = probe_;
        poll = std::move(poll_);
        poll_ = nullptr;
      } else if (packet && packet->type == EngineType::kUpgrade && upgrading_) {
        // The link is switched and the outbox emptied under one lock, so no packet can be left in
        // an outbox that nobody polls any more.
        ws_ = std::move(probe_);
        probe_ = nullptr;
        upgrading_ = false;
        probe = ws_;
        poll = std::move(poll_);
        poll_ = nullptr;
        TakeOutbox(&batch);
      } else {
        failed = std::move(probe_);
        probe_ = nullptr;
        upgrading_ = false;
      }
    }
    if (failed) return failed->Close();
    if (poll) AnswerPoll(poll, {MakePacket(EngineType::kNoop)});
    // packet is set at this point: an unparsable text took the failed branch and has returned.
    if (packet->type == EngineType::kPing) {
      probe->SendText(MakePacket(EngineType::kPong, "probe"));
      return;
    }
    for (Packet& p : batch) {
      // Read before the packet is moved away. The outbox does not record which packets are shared,
      // so each is charged its full size.
      const size_t cost = HeldBytes(p->size());
      if (!SendOnLink(*probe, std::move(p), cost)) return End("no room for its frames", false, true);
    }
  }

  void OnLinkClosed(net::WebSocketLink* link) {
    bool active = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (probe_.get() == link) {
        // The client stays on polling.
        probe_ = nullptr;
        upgrading_ = false;
      }
      active = ws_.get() == link;
    }
    if (active) End("transport close", false);
  }

  // Not owned. End, Enqueue and Cookie reach through it, so the server must outlive calls to them.
  EngineServer* server_;
  const std::string id_;
  const std::string origin_;  // the page's, empty for a local program
  const std::shared_ptr<SendAccount> account_;  // its origin's part of the budget
  const Clock::time_point started_;
  std::mutex mutex_;
  bool in_use_ = false;  // the client came back after its handshake
  bool closed_ = false;
  std::shared_ptr<net::WebSocketLink> ws_;     // set once the session runs on WebSocket
  std::shared_ptr<net::WebSocketLink> probe_;  // a WebSocket being tried for an upgrade
  bool upgrading_ = false;                // the probe has answered
  net::Responder poll_;                        // a GET waiting for packets
  std::vector<Packet> outbox_;            // packets for the next GET
  size_t outbox_bytes_ = 0;               // what they hold (HeldBytes)
  SendCharge outbox_charge_;              // their part of the budget
  // Refreshed by packets the client sends, on either transport; a GET that only waits for data
  // does not count as a sign of life.
  Clock::time_point last_seen_;
};

EngineServer::EngineServer(EngineOptions options, ConnectionHandler on_connection)
    : options_(std::move(options)),
      on_connection_(std::move(on_connection)),
      budget_(options_.send_budget) {
  // Started in the constructor's body, when the members the thread uses are already initialised.
  housekeeper_ = std::thread([this]() { Housekeeping(); });
}

// Sessions are ended first, while the housekeeper still runs. stopping_ is set under the mutex so
// that the thread cannot miss the wake-up between testing the flag and going to sleep.
EngineServer::~EngineServer() {
  CloseAll();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  housekeeper_.join();
}

void EngineServer::Housekeeping() {
  const auto allowance = options_.ping_interval + options_.ping_timeout;
  // Looks at least four times per time limit and at least once a second. With an allowance of 30 s
  // and a handshake timeout of 2 s, the period is 500 ms.
  const auto period = std::min({std::chrono::milliseconds(1000), allowance / 4,
                               options_.handshake_timeout / 4});
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    // Without sessions there is nothing to look at: the thread sleeps until
    // the first one comes, so that an idle service never wakes.
    if (sessions_.empty()) {
      wake_.wait(lock, [this] { return stopping_ || !sessions_.empty(); });
      continue;
    }
    wake_.wait_for(lock, period);
    if (stopping_) break;
    // Strong copies keep the sessions alive after the unlock. The lock must be released because
    // End calls Remove, which takes the same mutex.
    std::vector<std::shared_ptr<Session>> all;
    for (auto& [id, session] : sessions_) all.push_back(session);
    lock.unlock();
    auto now = Clock::now();
    for (auto& session : all) {
      if (session->Expired(now, allowance)) {
        session->End("ping timeout", true);
      } else if (session->UnusedSince(now, options_.handshake_timeout)) {
        session->End("handshake timeout", true);
      }
    }
    lock.lock();
  }
}

std::shared_ptr<EngineServer::Session> EngineServer::Find(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : it->second;
}

// Called with mutex_ held. An empty result means the connection may be made. Local programs, with
// an empty origin, count only towards the total.
const char* EngineServer::RefusalFor(const std::string& origin) const {
  if (sessions_.size() >= options_.max_connections) return "too many connections";
  if (!origin.empty()) {
    auto it = sessions_per_origin_.find(origin);
    if (it != sessions_per_origin_.end() && it->second >= options_.max_connections_per_origin) {
      return "too many connections from this origin";
    }
  }
  return "";
}

std::shared_ptr<EngineServer::Session> EngineServer::Create(std::string* refusal,
                                                           const std::string& origin,
                                                           const std::string& wanted_id) {
  // The limits are checked here as well as in CheckUpgrade, because other sessions may have come
  // in between the two calls.
  std::lock_guard<std::mutex> lock(mutex_);
  *refusal = RefusalFor(origin);
  if (!refusal->empty()) return nullptr;
  // An empty wanted_id fails the length test and is replaced; a promised one is kept unless it has
  // meanwhile been taken.
  std::string id = wanted_id;
  while (id.size() != 20 || sessions_.count(id) != 0) id = NewConnectionId();
  auto session = std::make_shared<Session>(this, id, origin, budget_.AccountFor(origin));
  sessions_[id] = session;
  if (!origin.empty()) ++sessions_per_origin_[origin];
  // Only the step from none to one needs a signal, since with sessions present the housekeeper
  // wakes by its timer.
  if (sessions_.size() == 1) wake_.notify_all();  // the housekeeper has work again
  return session;
}

void EngineServer::Remove(const std::string& id, const std::string& origin) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (sessions_.erase(id) == 0 || origin.empty()) return;
  auto it = sessions_per_origin_.find(origin);
  // The entry goes when its count reaches zero, so the map holds only origins with open sessions.
  if (it != sessions_per_origin_.end() && --it->second == 0) sessions_per_origin_.erase(it);
}

std::string EngineServer::PageOriginOf(const net::HttpRequest& request) const {
  return options_.page_origin ? options_.page_origin(request) : request.Header("Origin");
}

size_t EngineServer::ConnectionCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return sessions_.size();
}

void EngineServer::CloseAll() {
  // Copied first, because each End erases its session from the map being walked.
  std::vector<std::shared_ptr<Session>> all;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [id, session] : sessions_) all.push_back(session);
  }
  for (auto& session : all) session->End("server shutting down", true);
}

namespace {

// The id goes in unescaped, as its alphabet has no character that JSON would need escaped. The
// result looks like {"sid":"…","upgrades":["websocket"],"pingInterval":25000,"pingTimeout":5000}.
std::string OpenData(const std::string& id, bool may_upgrade, const EngineOptions& options) {
  return "{\"sid\":\"" + id + "\",\"upgrades\":" + (may_upgrade ? "[\"websocket\"]" : "[]") +
         ",\"pingInterval\":" + std::to_string(options.ping_interval.count()) +
         ",\"pingTimeout\":" + std::to_string(options.ping_timeout.count()) + "}";
}

}  // namespace

void EngineServer::HandleRequest(std::shared_ptr<const net::HttpRequest> request, net::Responder respond) {
  net::QueryParams query(request->Query());
  const std::string transport = query.Get("transport");
  if (transport != "polling") {
    // A WebSocket request that is no upgrade lands here too.
    respond(TextAnswer(400, "invalid transport"), nullptr);
    return;
  }
  const std::string sid = query.Get("sid");
  if (sid.empty()) {
    if (request->method != "GET") {
      respond(TextAnswer(400, "bad handshake method"), nullptr);
      return;
    }
    std::string refusal;
    std::shared_ptr<Session> session = Create(&refusal, PageOriginOf(*request));
    if (!session) {
      respond(TextAnswer(503, refusal), nullptr);
      return;
    }
    // Queued before the owner hears of the session, so that the open packet precedes anything its
    // handler sends. The Poll below then answers with all of it in one payload.
    session->Queue(MakePacket(EngineType::kOpen, OpenData(session->id(), true, options_)));
    if (on_connection_) on_connection_(session);
    session->Poll(std::move(respond));
    return;
  }
  std::shared_ptr<Session> session = Find(sid);
  if (!session) {
    respond(TextAnswer(400, "invalid sid"), nullptr);
    return;
  }
  session->MarkInUse();
  if (request->method == "GET") {
    session->Poll(std::move(respond));
  } else if (request->method == "POST") {
    session->Receive(request->body, respond);
  } else {
    respond(TextAnswer(400, "bad request"), nullptr);
  }
}

// Only checks and answers: no session exists until AttachWebSocket. A new client's id travels
// between the two calls in the cookie of this answer.
net::HttpAnswer EngineServer::CheckUpgrade(const net::HttpRequest& request) {
  net::QueryParams query(request.Query());
  if (query.Get("transport") != "websocket") return TextAnswer(400, "invalid transport");
  std::string sid = query.Get("sid");
  if (sid.empty()) {
    std::string refusal;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      refusal = RefusalFor(PageOriginOf(request));
    }
    if (!refusal.empty()) return TextAnswer(503, refusal);
    sid = NewConnectionId();  // the id the new session will take
  } else if (!Find(sid)) {
    return TextAnswer(400, "invalid sid");
  }
  net::HttpAnswer accept;
  accept.status = 101;
  accept.SetHeader("Set-Cookie", options_.cookie + "=" + sid + "; Path=/; HttpOnly");
  return accept;
}

void EngineServer::AttachWebSocket(const net::HttpRequest& request, const net::HttpAnswer& accepted,
                                   std::shared_ptr<net::WebSocketLink> link) {
  net::QueryParams query(request.Query());
  const std::string sid = query.Get("sid");
  if (!sid.empty()) {
    std::shared_ptr<Session> session = Find(sid);
    // The session may have ended since CheckUpgrade found it.
    if (!session) return link->Close();
    session->AttachProbe(std::move(link));
    return;
  }
  // The id promised in the handshake's cookie.
  std::string promised;
  const std::string prefix = options_.cookie + "=";
  for (const auto& [name, value] : accepted.headers) {
    if (name == "Set-Cookie" && value.compare(0, prefix.size(), prefix) == 0) {
      // Takes what stands between the prefix and the first ';'. With a prefix of 3 characters and
      // a 20-character id, the ';' is at 23 and the length is 23 - 3 = 20.
      promised = value.substr(prefix.size(), value.find(';') - prefix.size());
    }
  }
  std::string refusal;
  std::shared_ptr<Session> session = Create(&refusal, PageOriginOf(request), promised);
  if (!session) return link->Close();
  // Sends the open packet before the owner's handler can send anything. It offers no upgrade, as
  // the session is on WebSocket already.
  session->AttachDirect(link, OpenData(session->id(), false, options_));
  if (on_connection_) on_connection_(session);
}

}  // namespace pelquin::webapi::push
