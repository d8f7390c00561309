// The origin allow-list of the real service: with "allowedOrigins" set,
// only listed pages and local programs reach the API and the push channel.
#include <gtest/gtest.h>

#include <string>

#include "push/node_peer.h"
#include "support/http_client.h"
#include "support/program_run.h"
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
      // A hidden frame, a link followed without a referrer, an old browser.
      {"Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: navigate", "Sec-Fetch-Dest: iframe",
       "Referer: https://evil.example/"},
      {"Sec-Fetch-Site: same-site", "Sec-Fetch-Mode: navigate", "Sec-Fetch-Dest: document"},
      {"Referer: https://evil.example/steal.html"},
  };
  for (const auto& headers : refused) {
    HttpResult answer = Api("/api/Beep?callback=steal", headers);
    EXPECT_EQ(answer.status, 403) << headers[0];
    EXPECT_EQ(answer.body, "Forbidden") << headers[0];
    // A page that sent its Origin may read that it was refused (a 403 and
    // nothing else), so that its client can say so; no other load may.
    const bool cors = headers[0].rfind("Origin: ", 0) == 0;
    EXPECT_EQ(answer.Header("Access-Control-Allow-Origin"), cors ? headers[0].substr(8) : "")
        << headers[0];
  }
  EXPECT_EQ(Count(SimLog(), "beep:"), 0u) << SimLog();
  Body("/api/Beep?BeepTime=5");
  EXPECT_EQ(Count(SimLog(), "beep:"), 1u) << SimLog();
}

TEST_F(OriginAllowListTest, TheServicesOwnPagesAndLinksToTheDemoPageAreServed) {
  const std::string own_http = "http://localhost:" + std::to_string(svc_.http_port());
  const std::string own_https = "https://127.0.0.1:" + std::to_string(svc_.https_port());
  for (const std::string& origin : {own_http, own_https}) {
    HttpResult answer = Api("/api/Version", {"Origin: " + origin});
    EXPECT_EQ(answer.status, 200) << origin;
    EXPECT_EQ(answer.Header("Access-Control-Allow-Origin"), origin);
  }
  // The demo page's own module script, as Chromium asks it.
  HttpResult script = Api("/static/demo.js", {"Sec-Fetch-Site: same-origin",
                                              "Sec-Fetch-Mode: cors", "Origin: " + own_http});
  EXPECT_EQ(script.status, 200);
  const std::string policy = script.Header("Content-Security-Policy");
  // Connections to its own origin and to the push channel on the host it
  // was reached at, nowhere else.
  const std::string push = "127.0.0.1:" + std::to_string(svc_.socketio_port());
  const std::vector<std::string> parts = {
      "script-src 'self'", "frame-ancestors 'none'",
      "connect-src 'self' http://" + push + " ws://" + push + ";"};
  for (const std::string& part : parts) {
    EXPECT_NE(policy.find(part), std::string::npos) << part << " in " << policy;
  }
  EXPECT_EQ(policy.find('*'), std::string::npos) << policy;
  // A link on another site opens the page; a frame of it does not.
  const std::vector<std::string> link = {"Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: navigate",
                                         "Sec-Fetch-Dest: document",
                                         "Referer: https://evil.example/"};
  EXPECT_EQ(Api("/", link).status, 200);
  EXPECT_EQ(Api("/", {"Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: navigate",
                      "Sec-Fetch-Dest: iframe", "Referer: https://evil.example/"})
                .status,
            403);
  EXPECT_EQ(Api("/static/pelquin.js", {"Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: no-cors",
                                       "Sec-Fetch-Dest: script", "Referer: https://evil.example/"})
                .status,
            403);
  EXPECT_EQ(Api("/api/Version", link).status, 403);
  // What the page learns of the service, from the service.
  HttpResult address = Api("/service.json", {"Sec-Fetch-Site: same-origin"});
  EXPECT_EQ(address.status, 200);
  EXPECT_EQ(address.body,
            "{\"socketioPort\":\"" + std::to_string(svc_.socketio_port()) + "\"}");
  HttpResult client = Api("/static/socket.io.js", {});
  EXPECT_EQ(client.status, 200);
  EXPECT_NE(client.body.find("io"), std::string::npos);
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

  HttpResult script = Push(handshake, {"Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: no-cors",
                                       "Referer: https://evil.example/"});
  EXPECT_EQ(script.status, 403);
  const std::string own = "http://localhost:" + std::to_string(svc_.http_port());
  EXPECT_EQ(Push(handshake, {"Origin: " + own}).status, 200);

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

// tests/browser/other_sites.js in headless Chromium: a second site, served
// by the script, tries what a hostile page would.
class OtherSitesInChromiumTest : public ReaderServiceTest {
 protected:
  // Runs the script in `mode` against the running service; every step it
  // passed is a line "ok STEP" of the output.
  ProgramRun RunScript(const std::string& mode) {
    const std::string fixture = env_->JoinPath(files_.path(), "holder.json");
    EXPECT_TRUE(env_->WriteFile(fixture, R"({"CardType": "0", "name": "林晓岚", "sex": "女",
        "nation": "汉", "born": "19900412", "address": "虚构省示例市青石区梧桐路88号",
        "cardno": "990101199004120023", "police": "示例市公安局青石分局",
        "userlifeb": "20200101", "userlifee": "20400101"})",
                                platform::FileAccess::kEveryone)
                    .ok());
    env_->SetVariable("PELQUIN_SIM_DIR", svc_.SimDir());
    return RunToEnd({"/usr/bin/node",
                     std::string(PELQUIN_SOURCE_DIR) + "/tests/browser/other_sites.js", mode,
                     std::to_string(svc_.http_port()), std::to_string(svc_.socketio_port()),
                     env_->JoinPath(InstallDir(), "pelquin-sim"), fixture,
                     env_->JoinPath(InstallDir(), "../screenshots/other_sites")});
  }
};

TEST_F(OtherSitesInChromiumTest, UnderAListNoOtherSiteDrivesTheDevicesAndTheDemoPageWorks) {
  svc_.WriteConfig("enableUI: false\r\nallowedOrigins: " + kListed + "\r\n");
  ASSERT_NO_FATAL_FAILURE(StartWithReader(9999));
  ProgramRun run = RunScript("listed");
  EXPECT_EQ(run.exit_code, 0) << run.output << run.error;
  for (const char* step : {"side-effects-refused", "demo-page-opened-by-a-link",
                           "demo-page-under-its-own-list", "demo-page-not-framed"}) {
    EXPECT_NE(run.output.find(std::string("ok ") + step + "\n"), std::string::npos) << step;
  }
  EXPECT_EQ(Count(SimLog(), "beep:"), 0u) << SimLog();
}

TEST_F(OtherSitesInChromiumTest, WithoutAListTheDemoPageIsNoGadgetAndPushFloodsKeepTheirShare) {
  ASSERT_NO_FATAL_FAILURE(StartWithReader(9999));
  ProgramRun run = RunScript("open");
  EXPECT_EQ(run.exit_code, 0) << run.output << run.error;
  for (const char* step : {"addresses-from-the-service", "no-script-of-another-site",
                           "demo-page-not-framed", "push-flood-held-to-its-share"}) {
    EXPECT_NE(run.output.find(std::string("ok ") + step + "\n"), std::string::npos) << step;
  }
}

}  // namespace
}  // namespace pelquin::testing
