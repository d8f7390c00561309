// HTTP/2 on the real service's HTTPS port: the same answers as HTTP/1.1,
// many streams on one connection under the reader lock's rule, resets, and
// clients that send broken or flooding frames.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>
#include <string>
#include <vector>

#include "support/card_service.h"
#include "support/http2_client.h"
#include "support/program_run.h"
#include "support/reader_service_test.h"

namespace pelquin::testing {
namespace {

// Starts the real service with a certificate in place for each test and drives its HTTPS port in
// two ways. Curl runs the curl program once and takes its printed answer apart, which suits
// comparing whole answers between protocols. Http2Client keeps one connection open: Get gives back
// a stream id, and RunUntil is called with a condition over the collected responses, so a test can
// wait for some streams while another is still open. A request that finds the reader taken is
// recognised by the busy code in its body, not by its HTTP status.
const std::string kBusyCode = R"("code":"-6")";

class Http2Test : public ReaderServiceTest {
 protected:
  void SetUp() override {
    ReaderServiceTest::SetUp();
    // The certificate has to be in the data folder before StartService, because the service starts
    // TLS from the files it finds there.
    ASSERT_TRUE(MakeTestCertificate(svc_.DataFolder()));
    ASSERT_NO_FATAL_FAILURE(StartService());
    // Curl makes a single attempt without retrying, so SetUp returns only after the HTTPS port is
    // reported as started.
    ASSERT_TRUE(svc_.WaitForLog(" ⇛ https server started on localhost:" +
                                std::to_string(svc_.https_port())))
        << svc_.StderrText();
  }

  // An answer as curl printed it with -D -: status, headers (names in lower
  // case) and body.
  struct CurlAnswer {
    // Kept whole because its prefix shows which protocol was really spoken.
    std::string status_line;
    int status = 0;
    std::map<std::string, std::string> headers;
    std::string body;
  };

  // With -D - the headers arrive in the same output as the body, ahead of it; -k accepts a
  // certificate that no authority has signed. A failed run is recorded with EXPECT, since gtest's
  // ASSERT cannot be used in a function that returns a value, and the caller then gets whatever
  // could be parsed, down to status 0 and empty maps.
  CurlAnswer Curl(const std::string& protocol, const std::string& method,
                  const std::string& target) {
    ProgramRun run = RunToEnd({"/usr/bin/curl", "-sk", protocol, "-X", method, "-D", "-",
                                 "https://127.0.0.1:" + std::to_string(svc_.https_port()) + target});
    EXPECT_EQ(run.exit_code, 0) << run.error;
    CurlAnswer answer;
    const size_t head_end = run.output.find("\r\n\r\n");
    if (head_end == std::string::npos) return answer;
    answer.body = run.output.substr(head_end + 4);
    size_t line_start = 0;
    for (bool first = true; line_start < head_end; first = false) {
      // The search always succeeds, because the last header's line break is the start of the
      // blank-line mark itself. For "HTTP/2 200", "a: b" and the blank line, head_end is 16: the
      // lines run from 0 to 10 and from 12 to 16, then line_start becomes 18 and the loop ends.
      size_t line_end = run.output.find("\r\n", line_start);
      std::string line = run.output.substr(line_start, line_end - line_start);
      line_start = line_end + 2;
      if (first) {
        answer.status_line = line;
        // atoi stops at the first non-digit, so "HTTP/1.1 404 Not Found" gives 404.
        answer.status = std::atoi(line.substr(line.find(' ') + 1).c_str());
        continue;
      }
      size_t colon = line.find(':');
      std::string name = line.substr(0, colon);
      // HTTP/2 sends names in lower case while HTTP/1.1 may not, so folding them makes the two
      // maps comparable. The cast to unsigned char is needed because tolower is undefined for
      // negative values.
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      answer.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
    }
    return answer;
  }
};

TEST_F(Http2Test, BothProtocolsGiveTheSameAnswers) {
  struct Case {
    const char* method;
    const char* target;
    int status;
  };
  const Case cases[] = {
      {"GET", "/api/Version", 200},
      {"GET", "/api/Version?callback=page.done", 200},  // JSONP
      {"GET", "/api/Version?ie=1", 200},                // JSON labelled as HTML
      {"GET", "/api/NoSuchEndpoint", 404},
      {"POST", "/api/Version", 405},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    CurlAnswer h2 = Curl("--http2", c.method, c.target);
    CurlAnswer h11 = Curl("--http1.1", c.method, c.target);
    // rfind with position 0 is a starts-with test. It matters here because curl's --http2 quietly
    // falls back to HTTP/1.1 when the server does not agree to HTTP/2, and the comparison would
    // then prove nothing.
    EXPECT_EQ(h2.status_line.rfind("HTTP/2 ", 0), 0u) << h2.status_line;
    EXPECT_EQ(h11.status_line.rfind("HTTP/1.1 ", 0), 0u) << h11.status_line;
    EXPECT_EQ(h2.status, c.status);
    EXPECT_EQ(h11.status, c.status);
    EXPECT_EQ(h2.body, h11.body);
    // The Date may tick between the two requests; every other header is the same.
    EXPECT_FALSE(h2.headers["date"].empty());
    h2.headers.erase("date");
    h11.headers.erase("date");
    EXPECT_EQ(h2.headers, h11.headers);
  }
}

TEST_F(Http2Test, StreamsOfOneConnectionGetBusyAnswersWhileOneHoldsTheReader) {
  Http2Client client(svc_.https_port());
  ASSERT_TRUE(client.connected()) << client.error();
  // No card lies on the reader: this read holds the reader for its wait.
  const int32_t holder = client.Get("/api/ReadMsg?waitTime=8");
  const char* try_routes[] = {"/api/GetSAMStatus", "/api/GetSAMID", "/api/GetIDSerialNo",
                              "/api/ReadMsg", "/api/M1Reset", "/api/Beep"};
  std::vector<int32_t> others;
  // 28 requests over six routes make four full rounds plus the first four routes again. With the
  // holder and the version request, 30 streams share the connection.
  for (int i = 0; i < 28; ++i) others.push_back(client.Get(try_routes[i % std::size(try_routes)]));
  // This endpoint does not need the reader, so it must give its normal answer even now.
  const int32_t version = client.Get("/api/Version");
  others.push_back(version);

  ASSERT_TRUE(client.RunUntil([&] {
    for (int32_t id : others) {
      if (!client.response(id).ended) return false;
    }
    return true;
  }));
  // Had the server handled streams one after another, the holder would have ended before the rest
  // were answered.
  EXPECT_FALSE(client.response(holder).ended) << "the waiting read held up the others";
  for (int32_t id : others) {
    const Http2Response& answer = client.response(id);
    EXPECT_EQ(answer.status, 200);
    if (id == version) {
      EXPECT_NE(answer.body.find("v3.3.4"), std::string::npos) << answer.body;
    } else {
      EXPECT_NE(answer.body.find(kBusyCode), std::string::npos) << answer.body;
    }
  }
  // The read itself ends when its wait does, with the failure of no card.
  ASSERT_TRUE(client.RunUntil([&] { return client.response(holder).ended; }));
  // Error code 0 means the stream ended normally instead of being reset.
  EXPECT_EQ(client.response(holder).error_code, 0u);
  EXPECT_NE(client.response(holder).body.find(R"("retcode":"0x41")"), std::string::npos)
      << client.response(holder).body;
}

TEST_F(Http2Test, AResetStreamGivesTheReaderBackAndTheConnectionServesOn) {
  Http2Client client(svc_.https_port());
  ASSERT_TRUE(client.connected()) << client.error();
  const int32_t waiting = client.Get("/api/ReadMsg?waitTime=30");
  ASSERT_TRUE(client.RunUntil([&] { return Count(SimLog(), "SDT_ReadBaseMsg") > 0; }));
  client.Reset(waiting);
  // The read ends at its next pause and the reader is free again long
  // before its 30 seconds.
  std::string answer;
  // The pauses add up to 250 times 20 ms, about 5 seconds, far less than the 30 the read asked
  // for. If the reset did not cut the read short, the last answer is still busy and the check
  // after the loop fails.
  for (int attempt = 0; attempt < 250; ++attempt) {
    const int32_t id = client.Get("/api/GetSAMStatus");
    ASSERT_TRUE(client.RunUntil([&] { return client.response(id).ended; }));
    answer = client.response(id).body;
    if (answer.find(kBusyCode) == std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_NE(answer.find(R"("retcode":"0x90")"), std::string::npos) << answer;
}

TEST_F(Http2Test, AResetMidAnswerLeavesTheConnectionAndTheReaderUsable) {
  ASSERT_NO_FATAL_FAILURE(PlaceCard(DocumentKinds()[0].fixture));
  // A stream window of 1 KB holds the answer (card faces, far larger) mid-way.
  Http2Client client(svc_.https_port(), 1024);
  ASSERT_TRUE(client.connected()) << client.error();
  const int32_t read = client.Get("/api/ReadMsg?cardImg=1");
  // The server can send no more than the window allows, so the body stops growing at 1024 bytes
  // with the answer unfinished.
  ASSERT_TRUE(client.RunUntil([&] { return client.response(read).body.size() >= 1024; }));
  EXPECT_FALSE(client.response(read).ended);
  client.Reset(read);
  // Sent on the same connection and answered from the reader, so one request checks both.
  const int32_t status = client.Get("/api/GetSAMStatus");
  ASSERT_TRUE(client.RunUntil([&] { return client.response(status).ended; }));
  EXPECT_NE(client.response(status).body.find(R"("retcode":"0x90")"), std::string::npos)
      << client.response(status).body;
}

TEST_F(Http2Test, BrokenAndFloodingClientsLoseOnlyTheirOwnConnection) {
  struct Case {
    const char* name;
    std::string frames;
  };
  std::string settings_flood, ping_flood;
  // Each frame is valid by itself, as SETTINGS may be empty and PING must carry exactly 8 bytes;
  // only their number is the offence.
  for (int i = 0; i < 2000; ++i) {
    settings_flood += Http2Frame(NGHTTP2_SETTINGS, 0, 0, "");
    ping_flood += Http2Frame(NGHTTP2_PING, 0, 0, std::string(8, static_cast<char>(i)));
  }
  const Case cases[] = {
      // SETTINGS payloads come in 6-byte entries.
      {"malformed SETTINGS frame", Http2Frame(NGHTTP2_SETTINGS, 0, 0, std::string(5, '\0'))},
      {"DATA on the connection's stream 0", Http2Frame(NGHTTP2_DATA, 0, 0, "x")},
      {"settings flood", settings_flood},
      {"ping flood", ping_flood},
  };
  // Opened before the first offender and kept through all the cases, so damage that spills over
  // from any of them shows up here.
  Http2Client bystander(svc_.https_port());
  ASSERT_TRUE(bystander.connected()) << bystander.error();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Http2Client offender(svc_.https_port());
    ASSERT_TRUE(offender.connected()) << offender.error();
    const int32_t first = offender.Get("/api/Version");
    // One complete exchange first shows that the connection worked, so the close that follows is
    // due to the raw frames.
    ASSERT_TRUE(offender.RunUntil([&] { return offender.response(first).ended; }));
    offender.SendRaw(c.frames);
    EXPECT_TRUE(offender.RunUntilClosed()) << "the server kept the connection";
    EXPECT_TRUE(offender.goaway_error().has_value());
    // value_or(0) makes a missing GOAWAY fail here as well, without reading an empty optional.
    EXPECT_NE(offender.goaway_error().value_or(0), 0u);

    const int32_t id = bystander.Get("/api/Version");
    ASSERT_TRUE(bystander.RunUntil([&] { return bystander.response(id).ended; }));
    EXPECT_NE(bystander.response(id).body.find("v3.3.4"), std::string::npos);
  }
  // Exit code 0 after all four cases shows that none of them brought the process down.
  EXPECT_EQ(svc_.Stop(), 0);
}

}  // namespace
}  // namespace pelquin::testing
