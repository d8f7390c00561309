// Device libraries that misbehave, driven through the real binary with the
// stand-ins made to hang, stall, crash or exit: a hung call gets a bounded
// answer naming the device and leaves its family refused (never the other
// family, /api/Version or the push channel) until it returns; shutdown does
// not wait for it for ever, and a new start works after any of them.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "push/node_peer.h"
#include "support/card_service.h"
#include "support/http_client.h"

namespace pelquin::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr char kReaderNoAnswer[] = "读卡器无响应，请重新插拔读卡器";
constexpr char kScannerNoAnswer[] = "指纹仪无响应，请重新插拔指纹仪";

class DeviceDeadlineTest : public ReaderServiceTest {
 protected:
  // One second per library call, so that a hang shows quickly.
  void SetUp() override {
    svc_.WriteConfig("enableUI: false\r\n\r\n[Device]\r\ncallTimeoutSeconds: 1\r\n");
  }

  std::future<HttpResult> GetLater(const std::string& target) {
    return std::async(std::launch::async, [this, target] {
      HttpOptions options;
      options.timeout_ms = 60000;
      return Request(svc_.http_port(), "GET", target, {}, options);
    });
  }
  void WaitForSimLog(const std::string& text) {
    for (int i = 0; i < 500 && SimLog().find(text) == std::string::npos; ++i) {
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_NE(SimLog().find(text), std::string::npos) << SimLog();
  }
  static json Parsed(const HttpResult& result) {
    return json::parse(result.body, nullptr, /*allow_exceptions=*/false);
  }
  void ExpectReaderNoAnswer(const json& answer) {
    EXPECT_EQ(answer.value("code", "?"), "-1") << answer.dump();
    EXPECT_EQ(answer.value("retcode", "?"), "0x4e21") << answer.dump();
    EXPECT_EQ(answer.value("retmsg", "?"), kReaderNoAnswer) << answer.dump();
    EXPECT_EQ(answer.value("name", ""), "") << "no person in a read without an answer";
  }
};

TEST_F(DeviceDeadlineTest, AHungReadIsAnsweredAndTheReaderIsRefusedUntilTheCallReturns) {
  ASSERT_NO_FATAL_FAILURE(StartWithReader(1001));
  ASSERT_NO_FATAL_FAILURE(PlaceCard(DocumentKinds()[0].fixture));
  ASSERT_EQ(Sim({"misbehave", "SDT_ReadBaseMsg", "hang"}), 0);

  // waitTime asks for attempts over 30 s; a reader that hangs ends them.
  std::future<HttpResult> read = GetLater("/api/ReadMsg?waitTime=30");
  ASSERT_NO_FATAL_FAILURE(WaitForSimLog("SDT_ReadBaseMsg hangs"));
  // While the call hangs, the service goes on.
  EXPECT_EQ(Get("/api/Version").status, 200);
  ASSERT_EQ(read.wait_for(30s), std::future_status::ready) << "the read waited for ever";
  ExpectReaderNoAnswer(Parsed(read.get()));
  EXPECT_TRUE(svc_.WaitForLog("读卡器调用 SDT_ReadBaseMsg 超过")) << svc_.StderrText();

  // Later reader calls are refused without touching the library; the
  // scanner, another family, works.
  ClearSimLog();
  ExpectReaderNoAnswer(GetJson("/api/ReadMsg"));
  json sam = GetJson("/api/GetSAMID");
  EXPECT_EQ(sam.value("retmsg", "?"), kReaderNoAnswer) << sam.dump();
  EXPECT_EQ(GetJson("/api/InitFP").value("retcode", "?"), "1");
  EXPECT_EQ(SimLog().find("SDT_"), std::string::npos) << SimLog();

  // The hung call returns: the reader works again without a restart.
  ASSERT_EQ(Sim({"misbehave", "SDT_ReadBaseMsg", "none"}), 0);
  EXPECT_TRUE(svc_.WaitForLog("读卡器恢复使用")) << svc_.StderrText();
  ASSERT_NO_FATAL_FAILURE(PlaceCard(DocumentKinds()[0].fixture));
  json again = GetJson("/api/ReadMsg");
  EXPECT_EQ(again.value("code", "?"), "0") << again.dump();
  EXPECT_EQ(again.value("name", "?"), "林晓岚");
}

TEST_F(DeviceDeadlineTest, ACallThatStallsWithinItsDeadlineIsWaitedFor) {
  ASSERT_NO_FATAL_FAILURE(StartWithReader(1001));
  ASSERT_NO_FATAL_FAILURE(PlaceCard(DocumentKinds()[0].fixture));
  ASSERT_EQ(Sim({"misbehave", "SDT_ReadBaseMsg", "stall", "400"}), 0);
  json answer = GetJson("/api/ReadMsg");
  EXPECT_EQ(answer.value("code", "?"), "0") << answer.dump();
  EXPECT_EQ(answer.value("name", "?"), "林晓岚");
  // Past the deadline the same stall is an answerless call.
  ASSERT_EQ(Sim({"misbehave", "SDT_ReadBaseMsg", "stall", "2500"}), 0);
  ASSERT_NO_FATAL_FAILURE(PlaceCard(DocumentKinds()[0].fixture));
  ExpectReaderNoAnswer(GetJson("/api/ReadMsg"));
  EXPECT_TRUE(svc_.WaitForLog("读卡器恢复使用")) << svc_.StderrText();
}

TEST_F(DeviceDeadlineTest, AHungScannerIsNamedAndTheReaderGoesOn) {
  ASSERT_NO_FATAL_FAILURE(StartWithReader(1001));
  ASSERT_NO_FATAL_FAILURE(PlaceCard(DocumentKinds()[0].fixture));
  ASSERT_EQ(GetJson("/api/InitFP").value("retcode", "?"), "1");
  ASSERT_EQ(Sim({"finger", "place", "11"}), 0);
  ASSERT_EQ(Sim({"misbehave", "LIVESCAN_GetFPRawData", "hang"}), 0);

  json capture = GetJson("/api/GetFPData?waitTime=20");
  EXPECT_EQ(capture.value("retcode", "?"), "20002") << capture.dump();
  EXPECT_EQ(capture.value("retmsg", "?"), kScannerNoAnswer) << capture.dump();
  EXPECT_TRUE(svc_.WaitForLog("指纹仪调用 LIVESCAN_GetFPRawData 超过")) << svc_.StderrText();
  EXPECT_EQ(GetJson("/api/InitFP").value("retmsg", "?"), kScannerNoAnswer);

  json read = GetJson("/api/ReadMsg");
  EXPECT_EQ(read.value("code", "?"), "0") << read.dump();

  ASSERT_EQ(Sim({"misbehave", "clear"}), 0);
  EXPECT_TRUE(svc_.WaitForLog("指纹仪恢复使用")) << svc_.StderrText();
  EXPECT_EQ(GetJson("/api/InitFP").value("retcode", "?"), "1");
}

TEST_F(DeviceDeadlineTest, ThePushChannelReportsAHungReaderAsAnErrorMessage) {
  ASSERT_NO_FATAL_FAILURE(StartWithReader(1001));
  ASSERT_NO_FATAL_FAILURE(PlaceCard(DocumentKinds()[0].fixture));
  ASSERT_EQ(Sim({"misbehave", "SDT_StartFindIDCard", "hang"}), 0);
  NodePeer peer("peer.js", {"http://127.0.0.1:" + std::to_string(svc_.socketio_port()),
                            "websocket"});
  ASSERT_TRUE(peer.started()) << peer.error();
  ASSERT_TRUE(peer.WaitFor("connect"));
  peer.Send({{"emit", "startRead"}});
  std::optional<json> error = peer.WaitFor("error message", 20s);
  ASSERT_TRUE(error) << svc_.StderrText();
  EXPECT_EQ((*error)["args"][0], kReaderNoAnswer);
  // Still reporting, at once, while the call hangs; then cards again.
  EXPECT_TRUE(peer.WaitFor("error message", 10s));
  EXPECT_EQ(Get("/api/Version").status, 200);
  ASSERT_EQ(Sim({"misbehave", "clear"}), 0);
  std::optional<json> card = peer.WaitFor("card message", 20s);
  EXPECT_TRUE(card) << svc_.StderrText();
  peer.Send({{"emit", "stopRead"}});
}

TEST_F(DeviceDeadlineTest, ACompletedReadIsAnsweredWhileClosingThePortHangs) {
  // An hour per call: an answer that waited for the close would not come.
  svc_.WriteConfig("enableUI: false\r\n\r\n[Device]\r\ncallTimeoutSeconds: 3600\r\n");
  ASSERT_NO_FATAL_FAILURE(StartWithReader(1001));
  ASSERT_NO_FATAL_FAILURE(PlaceCard(DocumentKinds()[0].fixture));
  ASSERT_EQ(Sim({"misbehave", "SDT_ClosePort", "hang"}), 0);
  std::future<HttpResult> read = GetLater("/api/ReadMsg");
  ASSERT_EQ(read.wait_for(30s), std::future_status::ready) << "the answer waited for the close";
  json answer = Parsed(read.get());
  EXPECT_EQ(answer.value("code", "?"), "0") << answer.dump();
  EXPECT_EQ(answer.value("name", "?"), "林晓岚");
  ASSERT_NO_FATAL_FAILURE(WaitForSimLog("SDT_ClosePort hangs"));

  // The next read comes after the close, once it returns.
  std::future<HttpResult> next = GetLater("/api/ReadMsg");
  ASSERT_EQ(Sim({"misbehave", "clear"}), 0);
  ASSERT_EQ(next.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(Parsed(next.get()).is_object());
  const std::string log = SimLog();
  EXPECT_LT(log.find("SDT_ClosePort port=1001 ->"), log.rfind("SDT_OpenPort port=1001")) << log;
}

TEST_F(DeviceDeadlineTest, StoppingWithAHungCallEndsTheProcessAndANewStartWorks) {
  ASSERT_NO_FATAL_FAILURE(StartWithReader(1001));
  ASSERT_NO_FATAL_FAILURE(PlaceCard(DocumentKinds()[0].fixture));
  ASSERT_EQ(Sim({"misbehave", "SDT_ReadBaseMsg", "hang"}), 0);
  std::future<HttpResult> read = GetLater("/api/ReadMsg");
  ASSERT_NO_FATAL_FAILURE(WaitForSimLog("SDT_ReadBaseMsg hangs"));

  const Clock::time_point asked = Clock::now();
  EXPECT_EQ(svc_.Stop(), 0) << svc_.StderrText();
  // Bounded by the grace (generously, for a loaded machine), not by the hang.
  EXPECT_LT(Clock::now() - asked, 60s);
  EXPECT_NE(svc_.StderrText().find("设备调用未返回，服务直接退出"), std::string::npos)
      << svc_.StderrText();
  read.wait();

  // The stand-in still hangs; the new run's reader search is not held up.
  ASSERT_EQ(Sim({"misbehave", "clear"}), 0);
  ASSERT_NO_FATAL_FAILURE(StartService("1001"));
  ASSERT_NO_FATAL_FAILURE(PlaceCard(DocumentKinds()[0].fixture));
  EXPECT_EQ(GetJson("/api/ReadMsg").value("code", "?"), "0");
}

// A library that brings its caller down takes the process with it (it runs
// inside it); what matters is that nothing is left behind: a new start
// works and reads.
TEST_F(DeviceDeadlineTest, ALibraryThatCrashesOrExitsLeavesNothingThatBlocksANewStart) {
  struct Case {
    std::vector<std::string> misbehave;
    const char* recorded;
  };
  const Case cases[] = {
      {{"misbehave", "SDT_ReadBaseMsg", "crash"}, "SDT_ReadBaseMsg crashes"},
      {{"misbehave", "SDT_ReadBaseMsg", "exit", "3"}, "SDT_ReadBaseMsg exits 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recorded);
    ASSERT_NO_FATAL_FAILURE(StartWithReader(1001));
    ASSERT_NO_FATAL_FAILURE(PlaceCard(DocumentKinds()[0].fixture));
    ASSERT_EQ(Sim(c.misbehave), 0);
    HttpResult gone = Get("/api/ReadMsg");
    EXPECT_FALSE(gone.ok && gone.status == 200) << gone.body;
    EXPECT_NE(svc_.WaitForExit(30000), -1) << "the process is still there";
    EXPECT_NE(SimLog().find(c.recorded), std::string::npos) << SimLog();

    ASSERT_EQ(Sim({"misbehave", "clear"}), 0);
    ASSERT_NO_FATAL_FAILURE(StartService("1001"));
    ASSERT_NO_FATAL_FAILURE(PlaceCard(DocumentKinds()[0].fixture));
    EXPECT_EQ(GetJson("/api/ReadMsg").value("code", "?"), "0");
    EXPECT_EQ(svc_.Stop(), 0);
  }
}

}  // namespace
}  // namespace pelquin::testing
