// /api/Beep and /api/playSound against the real service and the stand-in
// reader: beep lengths, prompts by name and by number, readers that cannot
// sound, and the two ways of waiting for the reader.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/http_client.h"
#include "support/reader_service_test.h"
#include "support/service_process.h"

namespace pelquin::testing {
namespace {

// code and retmsg stay empty in every answer but the busy one.
std::string Answer(const std::string& retcode, const std::string& errmsg = "") {
  return R"({"code":"","retcode":")" + retcode + R"(","retmsg":"","errmsg":")" + errmsg + R"("})";
}

const std::string kUnknownSound = Answer("-1", "sound值错误");
const std::string kBusy = R"({"code":"-6","retcode":"0xFA","retmsg":"读卡中，请稍后重试","errmsg":""})";

// Percent-encodes every byte but letters and digits.
std::string Encoded(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

using SoundTest = ReaderServiceTest;

TEST_F(SoundTest, BeepLengthFallsBackTo1000) {
  ASSERT_NO_FATAL_FAILURE(StartWithReader(9999));
  const std::pair<const char*, int> cases[] = {
      {"", 1000},           {"?BeepTime=0", 1000},  {"?BeepTime=-1", 1000},
      {"?BeepTime=x", 1000}, {"?BeepTime=50", 50},  {"?BeepTime=2147483648", 1000},
      {"?BeepTime=2147483647", 2147483647},         {"?BeepTime=%2B7", 7},
      {"?BeepTime=5ms", 1000},
  };
  for (const auto& [query, length] : cases) {
    ClearSimLog();
    EXPECT_EQ(Body(std::string("/api/Beep") + query), Answer("0")) << query;
    std::string log = SimLog();
    EXPECT_NE(log.find("Qor_USBHIDControlBeep port=9999 mode=4 length=" + std::to_string(length) +
                       " -> 0x0\n  beep: length " + std::to_string(length) + " (mode 4)\n"),
              std::string::npos)
        << query << "\n" << log;
    // The link is opened around the beep.
    EXPECT_EQ(Count(log, "Qor_OpenPort port=9999"), 1u) << log;
    EXPECT_EQ(Count(log, "Qor_ClosePort port=9999"), 1u) << log;
  }
  // The reader's own result is passed on.
  ASSERT_EQ(svc_.Sim({"fail", "Qor_USBHIDControlBeep", "5", "--times", "1"}), 0);
  EXPECT_EQ(Body("/api/Beep"), Answer("5"));
  ASSERT_EQ(svc_.Sim({"fail", "Qor_OpenPort", "3", "--times", "1"}), 0);
  EXPECT_EQ(Body("/api/Beep"), Answer("-1"));
  EXPECT_EQ(svc_.StderrText().find("错误为"), std::string::npos) << svc_.StderrText();
}

TEST_F(SoundTest, PromptsByNameAndByHexadecimalNumber) {
  ASSERT_NO_FATAL_FAILURE(StartWithReader(9999));
  const std::pair<std::string, int> named[] = {
      {"右手拇指", 11}, {"右手食指", 12}, {"右手中指", 13}, {"右手环指", 14}, {"右手小指", 15},
      {"左手拇指", 16}, {"左手食指", 17}, {"左手中指", 18}, {"左手环指", 19}, {"左手小指", 20},
      {"采集成功", 32}, {"采集错误", 33}, {"核验完成", 34}, {"核验错误", 35}, {"请重新采集", 36},
      {"读卡成功", 37}, {"读卡错误", 39},
  };
  const std::pair<std::string, int> numbered[] = {
      {"selfDefSound=25", 0x25},
      {"selfDefSound=26", 0x26},  // the number nobody named
      {"selfDefSound=7fffffff", 0x7FFFFFFF},
      {"selfDefSound=%2B0b", 11},
      // The number wins over the name.
      {"selfDefSound=14&sound=" + Encoded("左手环指"), 0x14},
      // Numbers that do not read as a positive hexadecimal number leave the
      // choice to the name.
      {"selfDefSound=0x25&sound=" + Encoded("读卡成功"), 37},
      {"selfDefSound=0&sound=" + Encoded("左手环指"), 19},
      {"selfDefSound=-5&sound=" + Encoded("左手环指"), 19},
      {"selfDefSound=80000000&sound=" + Encoded("左手环指"), 19},
      {"selfDefSound=&sound=" + Encoded("左手环指"), 19},
  };
  std::vector<std::pair<std::string, int>> cases;
  for (const auto& [name, number] : named) cases.emplace_back("sound=" + Encoded(name), number);
  cases.insert(cases.end(), std::begin(numbered), std::end(numbered));
  for (const auto& [query, number] : cases) {
    ClearSimLog();
    EXPECT_EQ(Body("/api/playSound?" + query), Answer("0")) << query;
    std::string log = SimLog();
    EXPECT_NE(log.find("Qor_USBHIDSendSound port=9999 sound=" + std::to_string(number) + " -> 0x0\n"),
              std::string::npos)
        << query << "\n" << log;
  }
  // The readable log names the prompt heard.
  ClearSimLog();
  Body("/api/playSound?selfDefSound=25");
  EXPECT_NE(SimLog().find("  prompt 37: 读卡成功\n"), std::string::npos);

  // Names match whole and exactly; the reader is then not touched.
  ClearSimLog();
  for (const std::string& query :
       {std::string(""), "sound=" + Encoded("左手环指 "), "sound=" + Encoded(" 左手环指"),
        "sound=" + Encoded("左手"), std::string("sound=19"), std::string("selfDefSound=0x25"),
        std::string("selfDefSound=zz&sound="), std::string("Sound=") + Encoded("左手环指")}) {
    EXPECT_EQ(Body("/api/playSound?" + query), kUnknownSound) << query;
  }
  EXPECT_EQ(SimLog(), "");
  // The reader's own result is passed on.
  ASSERT_EQ(svc_.Sim({"fail", "Qor_USBHIDSendSound", "-9", "--times", "1"}), 0);
  EXPECT_EQ(Body("/api/playSound?selfDefSound=25"), Answer("-9"));
}

TEST_F(SoundTest, OnlyTheHidReaderSounds) {
  ASSERT_NO_FATAL_FAILURE(StartWithReader(1001));
  EXPECT_EQ(Body("/api/Beep?BeepTime=50"), Answer("-1"));
  EXPECT_EQ(Body("/api/playSound?sound=" + Encoded("读卡成功")), Answer("-1"));
  EXPECT_EQ(Body("/api/playSound?selfDefSound=25"), Answer("-1"));
  EXPECT_EQ(Body("/api/playSound?sound=x"), kUnknownSound);
  EXPECT_EQ(SimLog(), "");
}

TEST_F(SoundTest, BeepIsBusyWhileTheReaderIsInUseAndAPromptWaitsItsTurn) {
  ASSERT_NO_FATAL_FAILURE(StartWithReader(9999));
  // A reset that waits five seconds for a card that never comes holds the
  // reader meanwhile (long enough for the steps below on a loaded machine).
  std::thread reset([&] { Body("/api/M1Reset?waitTime=5"); });
  std::string log;
  for (int i = 0; i < 500 && Count(log, "Qor_USBHIDM1Reset") < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    log = SimLog();
  }
  ASSERT_GE(Count(log, "Qor_USBHIDM1Reset"), 2u) << log;
  EXPECT_EQ(Body("/api/Beep"), kBusy);
  std::string prompt_answer;
  std::thread prompt([&] { prompt_answer = Body("/api/playSound?selfDefSound=25"); });
  reset.join();
  prompt.join();
  // Never busy: the prompt waited for the reader instead.
  EXPECT_EQ(prompt_answer, Answer("0"));
  // The prompt was played after the last reset attempt.
  log = SimLog();
  EXPECT_GT(log.find("Qor_USBHIDSendSound port=9999 sound=37"), log.rfind("Qor_USBHIDM1Reset")) << log;
  EXPECT_EQ(log.find("Qor_USBHIDControlBeep"), std::string::npos) << log;
}

}  // namespace
}  // namespace pelquin::testing
