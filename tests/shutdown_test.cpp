// Ending the real service while requests wait for a card, a card reset waits
// and the reader search runs: every wait ends at its next pause, nothing
// calls into a device library after the service frees it (the stand-ins
// here are really unloaded), and a caller who hangs up gives the reader back.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "support/http_client.h"
#include "support/reader_service_test.h"
#include "support/unloading_install.h"

namespace pelquin::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

platform::Env* env() { return platform::Env::Default(); }

class ShutdownTest : public ReaderServiceTest {
 protected:
  void SetUp() override {
    ReaderServiceTest::SetUp();
    svc_.UseInstallDir(install_.folder());
    // The stand-ins keep process-wide objects for their life on purpose;
    // once they are unloaded the leak checker would count those as leaks.
    // A call into an unloaded library still ends the run with a crash report.
    env()->SetVariable("ASAN_OPTIONS", "detect_leaks=0");
  }
  void TearDown() override {
    ReaderServiceTest::TearDown();
    env()->UnsetVariable("ASAN_OPTIONS");
  }
  // SIGTERM: the service ends at once, cleanly.
  void ExpectCleanStop() {
    auto asked = Clock::now();
    EXPECT_EQ(svc_.Stop(), 0) << svc_.StderrText();
    EXPECT_LT(Clock::now() - asked, 5s);
    EXPECT_EQ(svc_.StderrText().find("ERROR: AddressSanitizer"), std::string::npos)
        << svc_.StderrText();
  }
  std::future<HttpResult> GetLater(const std::string& target) {
    return std::async(std::launch::async, [this, target] {
      HttpOptions options;
      options.timeout_ms = 30000;
      return Request(svc_.http_port(), "GET", target, {}, options);
    });
  }
  // Until the stand-ins have seen `call` (the waiting request has started),
  // then whether the reader lock is held: a try-lock endpoint answers busy.
  bool WaitUntilBusy(const std::string& call) {
    for (int i = 0; i < 200 && SimLog().find(call) == std::string::npos; ++i) {
      std::this_thread::sleep_for(20ms);
    }
    for (int i = 0; i < 200; ++i) {
      if (Get(svc_.http_port(), "/api/Beep?BeepTime=1").body.find("\"-6\"") != std::string::npos) {
        return true;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  UnloadingInstall install_;
};

TEST_F(ShutdownTest, StopDuringAWaitingReadMsg) {
  ASSERT_NO_FATAL_FAILURE(StartWithReader(1001));
  auto read = GetLater("/api/ReadMsg?waitTime=600");
  ASSERT_TRUE(WaitUntilBusy("SDT_StartFindIDCard"));
  ExpectCleanStop();
  read.wait();
}

TEST_F(ShutdownTest, StopDuringALongM1ResetWait) {
  ASSERT_NO_FATAL_FAILURE(StartWithReader(9999));  // the M1 field of the USB HID reader
  auto reset = GetLater("/api/M1Reset?waitTime=600");
  ASSERT_TRUE(WaitUntilBusy("Qor_USBHIDM1Reset"));
  ExpectCleanStop();
  reset.wait();
}

TEST_F(ShutdownTest, StopDuringTheReaderSearch) {
  // No reader: the start-up search goes on trying for 100 seconds.
  ASSERT_TRUE(svc_.Start()) << svc_.StderrText();
  std::this_thread::sleep_for(1500ms);
  ExpectCleanStop();
}

TEST_F(ShutdownTest, ACallerWhoHangsUpGivesTheReaderBack) {
  ASSERT_NO_FATAL_FAILURE(StartWithReader(1001));
  // The caller stays until its read is under way, then hangs up.
  auto caller = std::async(std::launch::async, [this] {
    return SendAndHangUp(svc_.http_port(),
                         "GET /api/ReadMsg?waitTime=600 HTTP/1.1\r\nHost: x\r\n\r\n", 2000);
  });
  ASSERT_TRUE(WaitUntilBusy("SDT_StartFindIDCard"));
  ASSERT_TRUE(caller.get());
  // The wait ends at its next pause, not after ten minutes.
  bool freed = false;
  for (int i = 0; i < 100 && !freed; ++i) {
    std::this_thread::sleep_for(50ms);
    freed = Get(svc_.http_port(), "/api/Beep?BeepTime=1").body.find("\"-6\"") == std::string::npos;
  }
  EXPECT_TRUE(freed) << "the reader stayed locked for a caller who had gone";
}

}  // namespace
}  // namespace pelquin::testing
