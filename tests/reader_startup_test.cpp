// The real binary at start-up: the reader libraries load beside it and one
// reader search runs on its own thread.
#include <gtest/gtest.h>

#include "support/http_client.h"
#include "support/service_process.h"

namespace pelquin::testing {
namespace {

TEST(ReaderStartup, LoadsTheLibrariesAndFindsTheAttachedReader) {
  ServiceProcess service;
  service.WriteConfig();
  ASSERT_EQ(service.Sim({"reader", "attach", "1001"}), 0);
  ASSERT_TRUE(service.Start());
  ASSERT_TRUE(service.WaitForLog("读卡器连接成功，端口:1001")) << service.StderrText();
  const std::string log = service.StderrText();
  for (const char* line : {"Load SdtApi Success", "Load QorIDCardAPI Success", "Load WltRS Success"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  // The search ran while the web API was already serving.
  EXPECT_EQ(Get(service.http_port(), "/api/Version").status, 200);
  EXPECT_EQ(service.Stop(), 0);
}

TEST(ReaderStartup, KeepsSearchingUntilAReaderIsAttached) {
  ServiceProcess service;
  service.WriteConfig();
  ASSERT_EQ(service.Sim({"reader", "detach"}), 0);
  ASSERT_TRUE(service.Start());
  ASSERT_TRUE(service.WaitForLog("读卡器连接失败，请连接读卡器!")) << service.StderrText();
  ASSERT_EQ(service.Sim({"reader", "attach", "9999"}), 0);
  EXPECT_TRUE(service.WaitForLog("读卡器连接成功，端口:9999", 20000)) << service.StderrText();
  EXPECT_EQ(service.Stop(), 0);
}

}  // namespace
}  // namespace pelquin::testing
