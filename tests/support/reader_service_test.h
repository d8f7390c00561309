// A test fixture: the real service with the stand-in reader attached, and
// small helpers to ask it and to read the stand-ins' call log.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/http_client.h"
#include "support/service_process.h"

namespace pelquin::testing {

class ReaderServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { svc_.WriteConfig(); }
  void TearDown() override { svc_.Stop(); }

  // Starts the service with the stand-in reader on `port`, waits until the
  // start-up search has found it, then empties the call log so that it
  // holds the test's own calls only.
  void StartWithReader(int port) {
    ASSERT_EQ(svc_.Sim({"reader", "attach", std::to_string(port)}), 0);
    ASSERT_TRUE(svc_.Start()) << svc_.StderrText();
    ASSERT_TRUE(svc_.WaitForLog("读卡器连接成功，端口:" + std::to_string(port))) << svc_.StderrText();
    ClearSimLog();
  }

  // The body of a GET answered with status 200.
  std::string Body(const std::string& target) {
    HttpResult result = Get(svc_.http_port(), target);
    EXPECT_TRUE(result.ok) << target << ": " << result.error;
    EXPECT_EQ(result.status, 200) << target;
    return result.body;
  }

  std::string SimLog() {
    std::string log;
    svc_.Sim({"log"}, &log);
    return log;
  }
  void ClearSimLog() { ASSERT_EQ(svc_.Sim({"log", "clear"}), 0); }

  ServiceProcess svc_;
};

// How often `part` occurs in `text`.
inline size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace pelquin::testing
