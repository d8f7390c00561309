// The M1 card endpoints against the real service and the stand-in reader:
// the whole sequence on the USB HID reader and on a serial reader, library
// failures passed on, parameter errors, ports without M1 support, the reset
// that waits for a card, and libraries that lack the M1 functions.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <memory>
#include <vector>

#include "platform/env.h"
#include "support/binding_test_support.h"
#include "support/http_client.h"
#include "support/reader_service_test.h"
#include "support/service_process.h"

namespace pelquin::testing {
namespace {

// The answer of the reset and read endpoints.
std::string M1Answer(const std::string& code, const std::string& retmsg, const std::string& errmsg = "",
                     const std::string& sn1 = "", const std::string& sn2 = "",
                     const std::string& size = "", const std::string& data = "") {
  return R"({"code":")" + code + R"(","retcode":")" + code + R"(","retmsg":")" + retmsg +
         R"(","errmsg":")" + errmsg + R"(","CardSn1":")" + sn1 + R"(","CardSn2":")" + sn2 +
         R"(","Size":")" + size + R"(","data":")" + data + R"("})";
}

// The answer of the authenticate, write and halt endpoints.
std::string Answer(const std::string& code, const std::string& retmsg, const std::string& errmsg = "") {
  return R"({"code":")" + code + R"(","retcode":")" + code + R"(","retmsg":")" + retmsg +
         R"(","errmsg":")" + errmsg + R"("})";
}

const std::string kParameterError = Answer("-1", "", "参数错误");
const std::string kM1ParameterError = M1Answer("-1", "", "参数错误");
const std::string kBusy = R"({"code":"-6","retcode":"0xFA","retmsg":"读卡中，请稍后重试","errmsg":""})";
const std::string kFactoryKey = "FFFFFFFFFFFF";
const std::string kData = "00112233445566778899AABBCCDDEEFF";

// Sector 1: keys of its own; data readable with key A or B, writable with
// key B only.
const char kMemberCard[] = R"({
  "serial": "12345678",
  "sectors": {"1": {"keyA": "A0A1A2A3A4A5", "keyB": "B0B1B2B3B4B5", "access": "787788"}},
  "blocks": {"4": "4D454D4245522030303031000000002A"}
})";

class M1Test : public ReaderServiceTest {
 protected:
  std::string WriteFile(const std::string& name, const std::string& contents) {
    platform::Env* env = platform::Env::Default();
    std::string path = env->JoinPath(files_.path(), name);
    EXPECT_TRUE(env->WriteFile(path, contents, platform::FileAccess::kEveryone).ok());
    return path;
  }

  readerdll::testing::TempFolder files_;
};

TEST_F(M1Test, ResetAuthenticateWriteReadAndHaltOnTheHidReader) {
  ASSERT_NO_FATAL_FAILURE(StartWithReader(9999));
  ASSERT_EQ(svc_.Sim({"m1", "place", "--blank", "--serial", "12345678"}), 0);
  EXPECT_EQ(Body("/api/M1Reset"), M1Answer("0", "寻卡成功", "", "12345678", "78563412", "1024"));
  EXPECT_EQ(Body("/api/M1AuthenKey?KeyType=0&BlockNo=4&Key=" + kFactoryKey), Answer("0", "验证成功"));
  EXPECT_EQ(Body("/api/M1WriteBlock?BlockNo=5&Data=" + kData), Answer("0", "写卡成功"));
  // Blocks come back in upper case, whatever case they were written in.
  EXPECT_EQ(Body("/api/M1WriteBlock?BlockNo=6&Data=0a0b0c0d0e0f10111213141516171819"),
            Answer("0", "写卡成功"));
  EXPECT_EQ(Body("/api/M1ReadBlock?BlockNo=5"), M1Answer("0", "读块成功", "", "", "", "", kData));
  EXPECT_EQ(Body("/api/M1ReadBlock?BlockNo=6"),
            M1Answer("0", "读块成功", "", "", "", "", "0A0B0C0D0E0F10111213141516171819"));
  EXPECT_EQ(Body("/api/M1Halt"), Answer("0", "停卡成功"));
  // The halted card has to be found and authenticated again: the stand-in
  // says 0x81, and the number is passed on as it is.
  EXPECT_EQ(Body("/api/M1ReadBlock?BlockNo=5"), M1Answer("129", "读块失败"));

  // What was written stays on the card.
  std::string dump;
  ASSERT_EQ(svc_.Sim({"m1", "dump"}, &dump), 0);
  EXPECT_NE(dump.find("   5  " + kData), std::string::npos) << dump;
  // Every call sat between opening and closing the link.
  std::string log = SimLog();
  EXPECT_EQ(Count(log, "Qor_OpenPort port=9999"), 8u) << log;
  EXPECT_EQ(Count(log, "Qor_ClosePort port=9999"), 8u) << log;
  // The stand-ins leave no system error behind, so nothing was logged.
  EXPECT_EQ(svc_.StderrText().find("错误为"), std::string::npos) << svc_.StderrText();
}

TEST_F(M1Test, TheSameSequenceOnASerialReader) {
  ASSERT_NO_FATAL_FAILURE(StartWithReader(3));
  ASSERT_EQ(svc_.Sim({"m1", "place", WriteFile("member.json", kMemberCard)}), 0);
  EXPECT_EQ(Body("/api/M1Reset?waitTime=5"),
            M1Answer("0", "寻卡成功", "", "12345678", "78563412", "1024"));
  // Key type 96 is key A as well; sector 1 of the fixture has its own keys.
  EXPECT_EQ(Body("/api/M1AuthenKey?KeyType=96&BlockNo=4&Key=A0A1A2A3A4A5"), Answer("0", "验证成功"));
  EXPECT_EQ(Body("/api/M1ReadBlock?BlockNo=4"),
            M1Answer("0", "读块成功", "", "", "", "", "4D454D4245522030303031000000002A"));
  // Only key B may write sector 1's data.
  EXPECT_EQ(Body("/api/M1WriteBlock?BlockNo=5&Data=" + kData), Answer("132", "写卡失败"));
  EXPECT_EQ(Body("/api/M1AuthenKey?KeyType=1&BlockNo=4&Key=B0B1B2B3B4B5"), Answer("0", "验证成功"));
  EXPECT_EQ(Body("/api/M1WriteBlock?BlockNo=5&Data=" + kData), Answer("0", "写卡成功"));
  EXPECT_EQ(Body("/api/M1ReadBlock?BlockNo=5"), M1Answer("0", "读块成功", "", "", "", "", kData));
  EXPECT_EQ(Body("/api/M1Halt"), Answer("0", "停卡成功"));

  // The serial link is opened at the baud rate the search found, and the
  // USB HID link is never used.
  std::string log = SimLog();
  EXPECT_EQ(Count(log, "Qor_SerialOpen port=3 baud="), 8u) << log;
  EXPECT_EQ(Count(log, "Qor_SerialClose port=3"), 8u) << log;
  EXPECT_EQ(log.find("Qor_SerialOpen port=3 baud=0 "), std::string::npos) << log;
  EXPECT_EQ(log.find("USBHID"), std::string::npos) << log;
  EXPECT_EQ(svc_.StderrText().find("错误为"), std::string::npos) << svc_.StderrText();
}

TEST_F(M1Test, LibraryResultsArePassedOnAsNumbers) {
  ASSERT_NO_FATAL_FAILURE(StartWithReader(9999));
  // No card in the field: the stand-in says 0x80.
  EXPECT_EQ(Body("/api/M1Reset"), M1Answer("128", "寻卡失败"));
  ASSERT_EQ(svc_.Sim({"m1", "place", "--blank"}), 0);
  EXPECT_EQ(Body("/api/M1Reset"), M1Answer("0", "寻卡成功", "", "1A2B3C4D", "4D3C2B1A", "1024"));
  // Not authenticated (0x83); a wrong key (0x82); after it the card must be
  // found again (0x81).
  EXPECT_EQ(Body("/api/M1ReadBlock?BlockNo=1"), M1Answer("131", "读块失败"));
  EXPECT_EQ(Body("/api/M1AuthenKey?KeyType=0&BlockNo=1&Key=FFFFFFFFFFFE"), Answer("130", "验证失败"));
  EXPECT_EQ(Body("/api/M1AuthenKey?KeyType=0&BlockNo=1&Key=" + kFactoryKey), Answer("129", "验证失败"));
  // Numbers the library refuses are its business, not a parameter error.
  EXPECT_EQ(Body("/api/M1Reset"), M1Answer("0", "寻卡成功", "", "1A2B3C4D", "4D3C2B1A", "1024"));
  EXPECT_EQ(Body("/api/M1ReadBlock?BlockNo=-1"), M1Answer("-1", "读块失败"));
  EXPECT_EQ(Body("/api/M1AuthenKey?KeyType=0&BlockNo=9999&Key=" + kFactoryKey), Answer("-1", "验证失败"));
  std::string log = SimLog();
  EXPECT_NE(log.find("Qor_USBHIDM1ReadBlock port=9999 block=-1 -> -1"), std::string::npos) << log;
  EXPECT_NE(log.find("Qor_USBHIDM1AuthenKey port=9999 keytype=0 block=9999 -> -1"), std::string::npos);
  // Halt reports success in words whatever the outcome.
  ASSERT_EQ(svc_.Sim({"fail", "Qor_USBHIDM1Halt", "7"}), 0);
  EXPECT_EQ(Body("/api/M1Halt"), Answer("7", "停卡成功"));
}

TEST_F(M1Test, ParametersThatDoNotReadNeverReachTheReader) {
  ASSERT_NO_FATAL_FAILURE(StartWithReader(9999));
  ASSERT_EQ(svc_.Sim({"m1", "place", "--blank"}), 0);
  ASSERT_EQ(Body("/api/M1Reset"), M1Answer("0", "寻卡成功", "", "1A2B3C4D", "4D3C2B1A", "1024"));
  ClearSimLog();
  const char* refused[] = {
      "/api/M1AuthenKey?KeyType=0&BlockNo=4&Key=FFFFFFFFFFF",  // 11 digits: 5 bytes
      "/api/M1AuthenKey?KeyType=0&BlockNo=4",
      "/api/M1AuthenKey?KeyType=A&BlockNo=4&Key=FFFFFFFFFFFF",
      "/api/M1AuthenKey?KeyType=0&Key=FFFFFFFFFFFF",
      "/api/M1AuthenKey?KeyType=0&BlockNo=4.0&Key=FFFFFFFFFFFF",
      "/api/M1AuthenKey?KeyType=2147483648&BlockNo=4&Key=FFFFFFFFFFFF",
      // Any character beyond ASCII.
      "/api/M1AuthenKey?KeyType=0&BlockNo=4&Key=FFFFFFFFFFFF%E4%B8%AD",
      "/api/M1AuthenKey?KeyType=0&BlockNo=4&Key=FF%FFFFFFFFFFFF",
      "/api/M1WriteBlock?BlockNo=4&Data=00112233445566778899AABBCCDDEEF",  // 31 digits
      "/api/M1WriteBlock?BlockNo=4",
      "/api/M1WriteBlock?BlockNo=x&Data=00112233445566778899AABBCCDDEEFF",
      "/api/M1WriteBlock?BlockNo=4&Data=%C3%A400112233445566778899AABBCCDDEEFF",
      // Data is hexadecimal digits only: a typo, a blank or a sign would
      // otherwise write byte 0 and report success.
      "/api/M1WriteBlock?BlockNo=5&Data=zz112233445566778899AABBCCDD-1FF0102",
      "/api/M1WriteBlock?BlockNo=5&Data=00%2011223344556677889900AABBCCDDEEFF",
      "/api/M1WriteBlock?BlockNo=5&Data=0g112233445566778899AABBCCDDEEFF",
  };
  for (const char* target : refused) EXPECT_EQ(Body(target), kParameterError) << target;
  for (const char* target : {"/api/M1ReadBlock", "/api/M1ReadBlock?BlockNo=", "/api/M1ReadBlock?BlockNo=%204"}) {
    EXPECT_EQ(Body(target), kM1ParameterError) << target;
  }
  EXPECT_EQ(SimLog(), "");

  // 12 digits, or 13 read as 6 bytes, pass; so do 32 data digits or more,
  // handed over whole.
  EXPECT_EQ(Body("/api/M1AuthenKey?KeyType=0&BlockNo=4&Key=FFFFFFFFFFFF"), Answer("0", "验证成功"));
  EXPECT_EQ(Body("/api/M1AuthenKey?KeyType=%2B0&BlockNo=4&Key=ffffffffffff1"), Answer("0", "验证成功"));
  EXPECT_EQ(Body("/api/M1WriteBlock?BlockNo=4&Data=" + kData), Answer("0", "写卡成功"));
  EXPECT_EQ(Body("/api/M1WriteBlock?BlockNo=5&Data=00112233445566778899aabbccddeeff01"),
            Answer("0", "写卡成功"));
  EXPECT_EQ(Body("/api/M1ReadBlock?BlockNo=5"),
            M1Answer("0", "读块成功", "", "", "", "", "00112233445566778899AABBCCDDEEFF"));
  // A key pair that does not read is the byte 0: a wrong key, not a refusal.
  EXPECT_EQ(Body("/api/M1AuthenKey?KeyType=0&BlockNo=4&Key=zzFFFFFFFFFF"), Answer("130", "验证失败"));
}

TEST_F(M1Test, UsbReadersOfTheStandardInterfaceHaveNoM1Support) {
  ASSERT_NO_FATAL_FAILURE(StartWithReader(1001));
  ASSERT_EQ(svc_.Sim({"m1", "place", "--blank"}), 0);
  ClearSimLog();
  EXPECT_EQ(Body("/api/M1Reset"), M1Answer("-1", "寻卡失败"));
  EXPECT_EQ(Body("/api/M1AuthenKey?KeyType=0&BlockNo=4&Key=" + kFactoryKey), Answer("-1", "验证失败"));
  EXPECT_EQ(Body("/api/M1ReadBlock?BlockNo=4"), M1Answer("-1", "读块失败"));
  EXPECT_EQ(Body("/api/M1WriteBlock?BlockNo=4&Data=" + kData), Answer("-1", "写卡失败"));
  EXPECT_EQ(Body("/api/M1Halt"), Answer("-1", "停卡成功"));
  // Not a single library call, so the reset's wait was one attempt.
  EXPECT_EQ(SimLog(), "");
}

TEST_F(M1Test, WaitTimesOutsideOneTo3600MakeOneAttempt) {
  ASSERT_NO_FATAL_FAILURE(StartWithReader(9999));
  for (const char* query : {"", "?waitTime=0", "?waitTime=-3", "?waitTime=abc", "?waitTime=3601",
                            "?waitTime=99999999999999999999", "?waitTime="}) {
    ClearSimLog();
    EXPECT_EQ(Body(std::string("/api/M1Reset") + query), M1Answer("128", "寻卡失败")) << query;
    EXPECT_EQ(Count(SimLog(), "Qor_USBHIDM1Reset"), 1u) << query;
  }
}

TEST_F(M1Test, AResetWaitsForACardAndHoldsTheReaderMeanwhile) {
  ASSERT_NO_FATAL_FAILURE(StartWithReader(9999));
  ClearSimLog();
  std::string reset_answer;
  std::thread reset([&] { reset_answer = Body("/api/M1Reset?waitTime=3600"); });
  // Once the reset has tried and found nothing, the reader is busy for every
  // other M1 request.
  std::string log;
  for (int i = 0; i < 500 && Count(log, "Qor_USBHIDM1Reset") < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    log = SimLog();
  }
  ASSERT_GE(Count(log, "Qor_USBHIDM1Reset port=9999 -> 0x80"), 2u) << log;
  EXPECT_EQ(Body("/api/M1Halt"), kBusy);
  EXPECT_EQ(Body("/api/M1ReadBlock?BlockNo=4"), kBusy);
  // The card arrives: the next attempt finds it.
  ASSERT_EQ(svc_.Sim({"m1", "place", "--blank", "--serial", "CAFE0042"}), 0);
  reset.join();
  EXPECT_EQ(reset_answer, M1Answer("0", "寻卡成功", "", "CAFE0042", "4200FECA", "1024"));
  EXPECT_EQ(Body("/api/M1Halt"), Answer("0", "停卡成功"));
}

// A copy of the installed folder whose maker's library lacks one function
// (and so every function after it in its load chain).
class MissingM1FunctionTest : public ::testing::Test {
 protected:
  void StartWithout(const std::string& function) {
    platform::Env* env = platform::Env::Default();
    std::string install = InstallDir();
    for (const char* library : {"sdtapi.dll", "QorIDCardAPI.dll", "USBRead.dll", "QorImage.dll", "WltRS.dll"}) {
      ASSERT_NO_FATAL_FAILURE(readerdll::testing::CopyStandIn(
          copy_.path(), library, std::string(library) == "QorIDCardAPI.dll" ? function : ""));
    }
    for (const char* program : {"Pelquin", "pelquin-sim"}) {
      std::string bytes;
      ASSERT_TRUE(env->ReadFile(env->JoinPath(install, program), &bytes).ok()) << program;
      ASSERT_TRUE(env->WriteFile(env->JoinPath(copy_.path(), program), bytes,
                                 platform::FileAccess::kExecutable)
                      .ok())
          << program;
    }
    // The service process runs whatever folder PELQUIN_INSTALL_DIR names.
    env->SetVariable("PELQUIN_INSTALL_DIR", copy_.path());
    svc_ = std::make_unique<ServiceProcess>();
    svc_->WriteConfig();
    ASSERT_EQ(svc_->Sim({"reader", "attach", "9999"}), 0);
    ASSERT_EQ(svc_->Sim({"m1", "place", "--blank"}), 0);
    ASSERT_TRUE(svc_->Start()) << svc_->StderrText();
    ASSERT_TRUE(svc_->WaitForLog("Load " + function + " Failure")) << svc_->StderrText();
    ASSERT_TRUE(svc_->WaitForLog("读卡器连接成功，端口:9999")) << svc_->StderrText();
  }
  void TearDown() override {
    if (svc_) svc_->Stop();
    platform::Env::Default()->SetVariable("PELQUIN_INSTALL_DIR", install_dir_);
    // The service's crash log lands in its working folder.
    platform::Env* env = platform::Env::Default();
    env->RemoveFile(env->JoinPath(copy_.path(), "logs/panic.log"));
  }
  std::string Body(const std::string& target) {
    std::string body = Get(svc_->http_port(), target).body;
    for (int i = 0; i < 50 && body == kBusy; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      body = Get(svc_->http_port(), target).body;
    }
    return body;
  }

  const std::string install_dir_ = InstallDir();
  readerdll::testing::TempFolder copy_;
  std::unique_ptr<ServiceProcess> svc_;
};

TEST_F(MissingM1FunctionTest, EveryStepAnswersItsOwnCode) {
  // The first M1 function missing leaves all of them unresolved, the beep
  // and the prompt too.
  ASSERT_NO_FATAL_FAILURE(StartWithout("Qor_USBHIDM1Reset"));
  EXPECT_EQ(Body("/api/M1Reset?waitTime=2"), M1Answer("12009", "寻卡失败"));
  EXPECT_EQ(Body("/api/M1AuthenKey?KeyType=0&BlockNo=4&Key=" + kFactoryKey), Answer("12010", "验证失败"));
  EXPECT_EQ(Body("/api/M1ReadBlock?BlockNo=4"), M1Answer("12011", "读块失败"));
  EXPECT_EQ(Body("/api/M1WriteBlock?BlockNo=4&Data=" + kData), Answer("12012", "写卡失败"));
  EXPECT_EQ(Body("/api/M1Halt"), Answer("12013", "停卡成功"));
  EXPECT_EQ(Body("/api/Beep"), R"({"code":"","retcode":"12021","retmsg":"","errmsg":""})");
  EXPECT_EQ(Body("/api/playSound?sound=%E8%AF%BB%E5%8D%A1%E6%88%90%E5%8A%9F"),
            R"({"code":"","retcode":"12022","retmsg":"","errmsg":""})");
}

TEST_F(MissingM1FunctionTest, AMissingHaltLeavesTheEarlierStepsWorking) {
  ASSERT_NO_FATAL_FAILURE(StartWithout("Qor_USBHIDM1Halt"));
  EXPECT_EQ(Body("/api/M1Reset"), M1Answer("0", "寻卡成功", "", "1A2B3C4D", "4D3C2B1A", "1024"));
  EXPECT_EQ(Body("/api/M1AuthenKey?KeyType=0&BlockNo=4&Key=" + kFactoryKey), Answer("0", "验证成功"));
  EXPECT_EQ(Body("/api/M1Halt"), Answer("12013", "停卡成功"));
}

}  // namespace
}  // namespace pelquin::testing
