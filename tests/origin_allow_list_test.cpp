// The origin allow-list of the real service: with "allowedOrigins" set,
// only listed pages and local programs reach the API and the push channel.
#include <gtest/gtest.h>

#include <string>

#include "push/node_peer.h"
#include "support/http_client.h"
#include "support/reader_service_test.h"

namespace pelquin::testing {
namespace {

const std::string kListed = "https://his.example.org";
const std::string kUpgrade =
    "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";

class OriginAllowListTest : public ReaderServiceTest {
 protected:
  void SetUp() override {
    svc_.WriteConfig("enableUI: false\r\nallowedOrigins: " + kListed + ", http://localhost:1\r\n");
    ASSERT_NO_FATAL_FAILURE(StartWithReader(9999));
  }
  HttpResult Api(const std::string& target, const std::vector<std::string>& headers) {
    return Get(svc_.http_port(), target, headers);
  }
  HttpResult Push(const std::string& target, const std::vector<std::string>& headers,
                  const std::string& extra = "") {
    return SendRaw(svc_.socketio_port(), "GET " + target + " HTTP/1.1\r\nHost: x\r\n" + extra +
                                             [&] {
                                               std::string lines;
                                               for (const auto& h : headers) lines += h + "\r\n";
                                               return lines;
                                             }() +
                                             "\r\n");
  }
};

TEST_F(OriginAllowListTest, ApiServesListedPagesAndLocalProgramsOnly) {
  HttpResult listed = Api("/api/Version", {"Origin: " + kListed});
  EXPECT_EQ(listed.status, 200);
  EXPECT_EQ(listed.Header("Access-Control-Allow-Origin"), kListed);
  EXPECT_EQ(listed.Header("Vary"), "Origin");

  HttpResult local = Api("/api/Version", {});
  EXPECT_EQ(local.status, 200);
  EXPECT_NE(local.body.find("\"retmsg\":\"v3.3.4\""), std::string::npos) << local.body;
  EXPECT_FALSE(local.HasHeader("Access-Control-Allow-Origin"));

  // Another page, by fetch or by a JSONP script tag, never reaches a handler:
  // the reader does not beep.
  const std::vector<std::vector<std::string>> refused = {
      {"Origin: https://evil.example"},
      {"Origin: https://his.example.org.evil.example"},
      {"Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: no-cors",
       "Referer: https://evil.example/steal.html"},
  };
  for (const auto& headers : refused) {
    HttpResult answer = Api("/api/Beep?callback=steal", headers);
    EXPECT_EQ(answer.status, 403) << headers[0];
    EXPECT_EQ(answer.body, "Forbidden") << headers[0];
    EXPECT_FALSE(answer.HasHeader("Access-Control-Allow-Origin"));
  }
  EXPECT_EQ(Count(SimLog(), "beep:"), 0u) << SimLog();
  Body("/api/Beep?BeepTime=5");
  EXPECT_EQ(Count(SimLog(), "beep:"), 1u) << SimLog();
}

TEST_F(OriginAllowListTest, PushChannelRefusesOtherPages) {
  const std::string handshake = "/socket.io/?EIO=3&transport=polling";
  const std::string websocket = "/socket.io/?EIO=3&transport=websocket";
  // A refused WebSocket upgrade gets a plain answer.
  HttpResult other = Push(handshake, {"Origin: https://evil.example"});
  EXPECT_EQ(other.status, 403);
  EXPECT_EQ(other.body, "origin not allowed");
  HttpResult other_ws = Push(websocket, {"Origin: https://evil.example"}, kUpgrade);
  EXPECT_EQ(other_ws.status, 403);

  HttpResult listed = Push(handshake, {"Origin: " + kListed});
  EXPECT_EQ(listed.status, 200);
  EXPECT_EQ(listed.Header("Access-Control-Allow-Origin"), kListed);

  // Real clients: a listed page on either transport, a local program (no
  // Origin) as ever, and another page not at all.
  const std::string url = "http://127.0.0.1:" + std::to_string(svc_.socketio_port());
  for (const char* transports : {"websocket", "polling,websocket"}) {
    NodePeer page("peer.js", {url, transports, kListed});
    EXPECT_TRUE(page.WaitFor("connect")) << transports;
    NodePeer local("peer.js", {url, transports});
    EXPECT_TRUE(local.WaitFor("connect")) << transports;
    NodePeer stranger("peer.js", {url, transports, "https://evil.example"});
    EXPECT_TRUE(stranger.WaitFor("connect_error")) << transports;
    EXPECT_TRUE(stranger.All("connect").empty()) << transports;
  }
}

}  // namespace
}  // namespace pelquin::testing
