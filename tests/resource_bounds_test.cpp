// Requests a hostile page or local program could send to hold the service
// or its memory: a multipart name full of semicolons, bodies of millions of
// tiny items, a standard output nobody reads, a push client that sends and
// never polls. Each is answered, and the service goes on answering Version
// and reading cards afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "push/node_peer.h"
#include "support/card_service.h"
#include "support/raw_push_link.h"
#include "support/reader_service_test.h"

namespace pelquin::testing {
namespace {

using nlohmann::json;

constexpr size_t kSixteenMegabytes = 16 * 1024 * 1024;
const char kBadPhoto[] = "传入照片数据错误，支持bmp和jpg格式的Base64编码照片";

class ResourceBoundsTest : public ReaderServiceTest {
 protected:
  json Post(const std::string& target, const std::string& type, const std::string& body) {
    HttpOptions patient;
    patient.timeout_ms = 120000;  // sixteen megabytes through a sanitized build
    HttpResult r = SendRaw(svc_.http_port(),
                           "POST " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" +
                               "Content-Type: " + type + "\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body,
                           patient);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body, nullptr, false);
  }

  // Version answers, and a card laid on the reader is read.
  void ExpectServiceServesOn() {
    json version = GetJson("/api/Version");
    EXPECT_EQ(version["retmsg"], "v3.3.4") << version.dump();
    PlaceCard(DocumentKinds()[0].fixture);
    json card = GetJson("/api/ReadMsg");
    EXPECT_EQ(card["code"], "0") << card.dump();
    EXPECT_EQ(card["name"], "林晓岚") << card.dump();
  }

  // A page's socket.io client (a real one) still connects over WebSocket,
  // and a polling handshake is answered.
  void ExpectPushHandshakes(const std::string& origin) {
    NodePeer page("peer.js", {"http://127.0.0.1:" + std::to_string(svc_.socketio_port()),
                              "websocket", origin});
    ASSERT_TRUE(page.started()) << page.error();
    EXPECT_TRUE(page.WaitFor("connect")) << "no push connection for " << origin;
    HttpResult open = testing::Get(svc_.socketio_port(), "/socket.io/?EIO=3&transport=polling",
                                   {"Origin: " + origin});
    EXPECT_EQ(open.status, 200) << open.body;
    EXPECT_NE(open.body.find("\"sid\":\""), std::string::npos) << open.body;
  }

  std::string PhotoOfTheHolder() {
    PlaceCard(DocumentKinds()[0].fixture);
    json card = GetJson("/api/ReadMsg");
    EXPECT_EQ(card["code"], "0") << card.dump();
    return card.value("photobase64", "");
  }
};

// `item` repeated until the text is about `size` bytes, between `head` and `tail`.
std::string Repeated(const std::string& head, const std::string& item, const std::string& tail,
                     size_t size = kSixteenMegabytes - 1024) {
  std::string text = head;
  text.reserve(size + tail.size());
  while (text.size() + item.size() + tail.size() <= size) text += item;
  return text + tail;
}

std::string MultipartField(const std::string& boundary, const std::string& name,
                           const std::string& value) {
  return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
         value + "\r\n";
}

TEST_F(ResourceBoundsTest, MultipartNamesFullOfSemicolonsAreReadOnceOrRefused) {
  ASSERT_NO_FATAL_FAILURE(StartWithReader(1001));
  const std::string photo = PhotoOfTheHolder();
  const std::string type = "multipart/form-data; boundary=zz";
  // Semicolons inside the quotes are part of the name, however many.
  json read = Post("/api/FaceMatch", type,
                   MultipartField("zz", "a" + std::string(6000, ';') + "=", "x") +
                       MultipartField("zz", "image", photo) + "--zz--\r\n");
  EXPECT_EQ(read["retcode"], "-1") << read.dump();  // the camera shows nobody
  EXPECT_NE(read["retmsg"], kBadPhoto) << read.dump();

  // A part header of megabytes is no form: the body does not parse.
  for (size_t semicolons : {size_t{2} << 20, kSixteenMegabytes - 4096}) {
    json refused = Post("/api/FaceMatch", type,
                        MultipartField("zz", "a" + std::string(semicolons, ';') + "=", "x") +
                            "--zz--\r\n");
    EXPECT_EQ(refused["retcode"], "-100") << refused.dump();
    EXPECT_EQ(refused["retmsg"], kBadPhoto);
  }
  // So is a body of more parts than a form may have.
  json many = Post("/api/FaceMatch", type,
                   Repeated("", MultipartField("zz", "a", ""), "--zz--\r\n"));
  EXPECT_EQ(many["retcode"], "-100") << many.dump();
  ExpectServiceServesOn();
}

TEST_F(ResourceBoundsTest, BodiesOfMillionsOfTinyItemsAreAnsweredInTheirEnvelope) {
  ASSERT_NO_FATAL_FAILURE(StartWithReader(1001));
  struct Case {
    const char* name;
    std::string type;
    std::string body;
    const char* retcode;
  };
  const Case faces[] = {
      {"JSON nested eight million deep", "application/json",
       std::string(kSixteenMegabytes / 2 - 512, '[') + std::string(kSixteenMegabytes / 2 - 512, ']'),
       "-100"},
      {"JSON object nesting a deep list", "application/json",
       "{\"x\":" + std::string(kSixteenMegabytes / 2 - 512, '[') +
           std::string(kSixteenMegabytes / 2 - 512, ']') + "}",
       "-1"},  // no image: the program gets an empty photo
      {"XML of millions of elements", "application/xml", Repeated("<r>", "<a/>", "</r>"), "-100"},
      {"XML of millions of roots", "application/xml", Repeated("", "<a/>", ""), "-100"},
      {"form of millions of pairs", "application/x-www-form-urlencoded", Repeated("", "a&", "a"),
       "-1"},
  };
  for (const Case& c : faces) {
    json answer = Post("/api/FaceMatch", c.type, c.body);
    EXPECT_EQ(answer["retcode"], c.retcode) << c.name << ": " << answer.dump();
  }

  const std::string probe = "FpFeature=" + std::string(1024, '0');
  const char kEntryLength[] = "参数错误，需要传入指纹特征值FpFeature长度需为512字节";
  const Case lists[] = {
      {"list of millions of empty entries", "application/x-www-form-urlencoded",
       Repeated(probe + "&list=%5B", "%7B%7D%2C", "%7B%7D%5D"), "-1"},
      {"form of millions of pairs", "application/x-www-form-urlencoded",
       Repeated(probe + "&list=%5B%7B%7D%5D&", "a&", "a"), "-1"},
  };
  for (const Case& c : lists) {
    json answer = Post("/api/FPMatch", c.type, c.body);
    EXPECT_EQ(answer["retcode"], c.retcode) << c.name << ": " << answer.dump();
    EXPECT_EQ(answer["retmsg"], kEntryLength) << c.name;
  }
  ExpectServiceServesOn();
}

// Processes whose names hold the face program's, each line of the listing
// about 250 bytes: three hundred of them make a listing larger than a pipe
// holds.
class NamesakeProcesses {
 public:
  explicit NamesakeProcesses(const std::string& folder, int count) {
    const std::string link = folder + "/AIFaceDemo" + std::string(200, 'x');
    EXPECT_EQ(::symlink("/bin/sleep", link.c_str()), 0);
    for (int i = 0; i < count; ++i) {
      std::unique_ptr<platform::ChildProcess> child;
      platform::Status s = platform::Env::Default()->StartProcess({link, "600"}, "", &child);
      EXPECT_TRUE(s.ok()) << s.message;
      if (!s.ok()) break;
      children_.push_back(std::move(child));
    }
    ::unlink(link.c_str());
  }
  ~NamesakeProcesses() {
    for (auto& child : children_) child->Kill();
    int code = 0;
    for (auto& child : children_) child->Wait(5000, &code);
  }

 private:
  std::vector<std::unique_ptr<platform::ChildProcess>> children_;
};

TEST_F(ResourceBoundsTest, AStandardOutputNobodyReadsHoldsNothing) {
  // The service's standard output is a pipe this test never reads.
  NamesakeProcesses namesakes(files_.path(), 300);
  // The start's single-instance check lists every process.
  ASSERT_NO_FATAL_FAILURE(StartWithReader(1001));
  const std::string photo = PhotoOfTheHolder();
  for (int i = 0; i < 3; ++i) {
    // Each search for the face program finds the three hundred namesakes.
    json answer = GetJson("/api/FaceMatch?image=" + FormEscape(photo));
    EXPECT_EQ(answer["retcode"], "-1") << answer.dump();
  }
  ExpectServiceServesOn();
  EXPECT_TRUE(svc_.WaitForLog("ProcessName : AIFaceDemo" + std::string(200, 'x')));
  EXPECT_EQ(svc_.Stop(), 0) << "the service did not end when asked";
}

TEST_F(ResourceBoundsTest, APushClientThatOnlyPostsPingsIsEnded) {
  ASSERT_NO_FATAL_FAILURE(StartWithReader(1001));
  const uint16_t port = svc_.socketio_port();
  const std::string polling = "/socket.io/?EIO=3&transport=polling";
  HttpResult open = Get(port, polling);
  ASSERT_EQ(open.status, 200) << open.body;
  const size_t sid_at = open.body.find("\"sid\":\"");
  ASSERT_NE(sid_at, std::string::npos) << open.body;
  const std::string session = polling + "&sid=" + open.body.substr(sid_at + 7, 20);

  // Pings of nearly a megabyte, whose pongs wait for a poll that never comes.
  const std::string ping = "2" + std::string(1000000, 'p');
  const std::string payload = std::to_string(ping.size()) + ":" + ping;
  int posted = 0;
  for (; posted < 40; ++posted) {
    HttpResult r = SendRaw(port, "POST " + session + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                                 "Content-Type: text/plain;charset=UTF-8\r\nContent-Length: " +
                                     std::to_string(payload.size()) + "\r\n\r\n" + payload);
    ASSERT_TRUE(r.ok) << r.error;
    if (r.status != 200) {
      EXPECT_EQ(r.status, 400);
      EXPECT_EQ(r.body, "invalid sid");
      break;
    }
  }
  EXPECT_LT(posted, 10) << "the session outlived its outbox";
  EXPECT_EQ(Get(port, session).body, "invalid sid");
  EXPECT_EQ(Get(port, polling).status, 200) << "a new session is refused";
  ExpectServiceServesOn();
}

TEST_F(ResourceBoundsTest, EmptyPingsAreCountedAsWhatTheirPongsHold) {
  ASSERT_NO_FATAL_FAILURE(StartWithReader(1001));
  const uint16_t port = svc_.socketio_port();
  const std::string polling = "/socket.io/?EIO=3&transport=polling";
  HttpResult open = Get(port, polling);
  const size_t sid_at = open.body.find("\"sid\":\"");
  ASSERT_NE(sid_at, std::string::npos) << open.body;
  const std::string session = polling + "&sid=" + open.body.substr(sid_at + 7, 20);
  // Forty thousand empty pings in one post: 40 kB of pongs as text, but
  // each pong waiting for the poll holds a hundred bytes and more.
  std::string payload;
  for (int i = 0; i < 40000; ++i) payload += "1:2";
  HttpResult posted = SendRaw(port, "POST " + session + " HTTP/1.1\r\nHost: x\r\n"
                                    "Connection: close\r\nContent-Type: text/plain;charset=UTF-8\r\n"
                                    "Content-Length: " + std::to_string(payload.size()) +
                                    "\r\n\r\n" + payload);
  ASSERT_TRUE(posted.ok) << posted.error;
  EXPECT_EQ(posted.status, 200) << posted.body;
  // The post is answered before its pings are handled; a poll would take
  // the pongs, one more ping does not.
  HttpResult more;
  for (int i = 0; i < 100; ++i) {
    more = SendRaw(port, "POST " + session + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                         "Content-Type: text/plain;charset=UTF-8\r\nContent-Length: 3\r\n\r\n1:2");
    if (more.status != 200) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(more.body, "invalid sid") << "the session outlived its outbox";
  ASSERT_NO_FATAL_FAILURE(ExpectPushHandshakes("http://bystander.example"));
  ExpectServiceServesOn();
}

TEST_F(ResourceBoundsTest, PushLinksThatReadNothingShareOneBudget) {
  ASSERT_NO_FATAL_FAILURE(StartWithReader(1001));
  const uint16_t port = svc_.socketio_port();
  // Six links of one page, each sending megabyte pings and reading none of
  // the pongs, until the service takes no more of them.
  std::vector<std::unique_ptr<RawPushLink>> links;
  for (int i = 0; i < 6; ++i) {
    links.push_back(std::make_unique<RawPushLink>(port, "http://hoarder.example"));
    ASSERT_TRUE(links.back()->open()) << links.back()->error();
  }
  const std::string ping = "2" + std::string(1000000, 'p');
  std::vector<RawPushLink::Sent> state(links.size(), RawPushLink::Sent::kSent);
  for (int round = 0; round < 40; ++round) {
    bool any = false;
    for (size_t i = 0; i < links.size(); ++i) {
      if (state[i] != RawPushLink::Sent::kSent) continue;
      state[i] = links[i]->SendText(ping, std::chrono::milliseconds(500));
      any = true;
    }
    if (!any) break;
  }
  // Each link stops reading at a few megabytes of pongs; the page's share of
  // what the channel may hold does not fit six of them: some were dropped.
  int closed = 0;
  for (size_t i = 0; i < links.size(); ++i) {
    closed += state[i] == RawPushLink::Sent::kClosed ||
              links[i]->ReadUntilClosed(std::chrono::milliseconds(1500));
  }
  EXPECT_GE(closed, 1) << "every link kept what it was sent";
  EXPECT_LT(closed, 6) << "the page's own share held nothing";
  // Another page, and the same address, are served meanwhile.
  ASSERT_NO_FATAL_FAILURE(ExpectPushHandshakes("http://bystander.example"));
  ExpectServiceServesOn();
}

}  // namespace
}  // namespace pelquin::testing
