/*
 * Checks that text from push clients is shortened and masked before it is logged, and that a line
 * one client repeats is held back and counted. The log tests collect the written lines in memory
 * and compare the whole sequence, so the order of lines and summaries counts too.
 */
#include "webapi/push/client_log_lines.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace pelquin::webapi::push {
namespace {

using namespace std::chrono_literals;

TEST(CutClientTextTest, ShortTextStaysLongTextIsCutAtACharacter) {
  struct Case {
    std::string text;
    size_t max;
    std::string shown;
  };
  // "读" takes bytes 2 to 4. A limit of 4 lands inside it and steps back to 2, while 5 is already a
  // boundary.
  const Case cases[] = {
      {"boom", 200, "boom"},
      {std::string(1000000, 'x'), 200, std::string(200, 'x') + "… (1000000 bytes)"},
      // "读" is three bytes: a cut inside it keeps none of it.
      {"ab读卡", 4, "ab… (8 bytes)"},
      {"ab读卡", 5, "ab读… (8 bytes)"},
      // A client's text cannot start a log line of its own.
      {"x\n2026/01/01 00:00:00 fake\r\t", 200, "x?2026/01/01 00:00:00 fake??"},
  };
  for (const Case& c : cases) EXPECT_EQ(CutClientText(c.text, c.max), c.shown) << c.text.size();
}

struct Lines {
  std::vector<std::string> written;
  // The returned writer captures `this`, so the Lines object must outlive the log and stay where
  // it is.
  ClientLogLines::Writer writer() {
    return [this](std::string_view line) { written.emplace_back(line); };
  }
};

TEST(ClientLogLinesTest, RepeatsOfOneClientAreToldOnce) {
  Lines lines;
  ClientLogLines log(lines.writer());
  // The first call writes and the other 999 only count, provided the loop ends within the default
  // ten seconds.
  for (int i = 0; i < 1000; ++i) log.Write("a", "停止读卡");
  log.Write("b", "停止读卡");  // another client's line is its own
  log.Write("a", "error: boom");
  log.Write("a", "停止读卡");
  log.Write("a", "停止读卡");
  log.End("a", "on disconnect");
  log.End("b", "on disconnect");
  EXPECT_EQ(lines.written, (std::vector<std::string>{
                               "停止读卡",
                               "停止读卡",
                               "停止读卡 … repeated 999 times",
                               "error: boom",
                               "停止读卡",
                               "停止读卡 … repeated 1 times",
                               "on disconnect",
                               "on disconnect",
                           }));
}

TEST(ClientLogLinesTest, RepeatsGoingOnAreToldNowAndThen) {
  Lines lines;
  ClientLogLines log(lines.writer(), 50ms);
  log.Write("a", "停止读卡");
  log.Write("a", "停止读卡");
  std::this_thread::sleep_for(60ms);
  // This second repeat comes after the 50 ms, so both are told and the count restarts; End tells
  // the next one.
  log.Write("a", "停止读卡");
  log.Write("a", "停止读卡");
  log.End("a", "on disconnect");
  EXPECT_EQ(lines.written, (std::vector<std::string>{"停止读卡", "停止读卡 … repeated 2 times",
                                                     "停止读卡 … repeated 1 times",
                                                     "on disconnect"}));
}

}  // namespace
}  // namespace pelquin::webapi::push
