// The log line a wrapper writes for a system error left by its call, and the
// filter that drops "I/O still pending".
#include "readerdll/reader_call.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "support/binding_test_support.h"
#include "readerdll/card_read.h"
#include "readerdll/qor_wrappers.h"
#include "readerdll/reader_ops.h"

namespace pelquin::readerdll {
namespace {

using testing::LogCapture;
using testing::RunSim;

class WrapperLogTest : public testing::StandInReaderTest {
 protected:
  void SetUp() override {
    StandInReaderTest::SetUp();
    RunSim({"reader", "attach", "1001"});
  }

  // The system's number and text for an operation still underway.
  const int pending_error_ = EINPROGRESS;
  const std::string pending_text_ = "Operation now in progress";
};

TEST_F(WrapperLogTest, PendingErrorIsLoggedOnlyByUnfilteredWrappers) {
  ASSERT_TRUE(env_.IsIoPending(pending_error_));
  const int32_t open_without_error = OpenPort(hold_, 1001);
  env_.LeaveErrorAfterCalls(pending_error_, pending_text_);
  LogCapture log;

  // Not filtered: logged, and the error does not change the result.
  EXPECT_EQ(OpenPort(hold_, 1001), open_without_error);
  // Filtered, or never logging.
  EXPECT_EQ(GetSAMID(hold_, 1001), 0x90);
  SelectIDCard(hold_, 1001);
  StartFindIDCard(hold_, 1001);
  ReadBaseMsg(hold_, 1001);
  EXPECT_EQ(log.Messages(), std::vector<std::string>{
                                "SDT_OpenPort  返回结果为:0x90 错误为:Operation now in progress"});
}

TEST_F(WrapperLogTest, OtherErrorsAreLoggedByEveryWrapperWithALabel) {
  env_.LeaveErrorAfterCalls(5, "Input/output error\n");
  LogCapture log;
  GetSAMID(hold_, 1001);
  SelectIDCard(hold_, 1001);
  StartFindIDCard(hold_, 1001);  // has no label: never logs
  GetSAMStatus(1001);
  EXPECT_EQ(log.Messages(), (std::vector<std::string>{
                                "SDT_GetSAMID  返回结果为:0x90 错误为:Input/output error",
                                "SDT_SelectIDCard  返回结果为:0x81 错误为:Input/output error",
                                "SDT_GetSAMStatus  返回结果为:0x90 错误为:Input/output error"}));
}

TEST_F(WrapperLogTest, LineShowsTheLibrarysOwnResultAsUnsignedHex) {
  RunSim({"reader", "attach", "9999"});
  env_.LeaveErrorAfterCalls(5, "Input/output error");
  LogCapture log;
  // Before the mapping of 0 to 0x90.
  EXPECT_EQ(Qor_OpenPort(9999), 0x90);
  RunSim({"fail", "SDT_OpenPort", "-1"});
  EXPECT_EQ(OpenPort(hold_, 1001), -1);
  // The USB HID read logs its code after the mapping to 0x41.
  RunSim({"fail", "Qor_USBReadBaseMsg", "3"});
  EXPECT_EQ(ReadBaseMsg(hold_, 9999), 0x41);
  EXPECT_EQ(log.Messages(), (std::vector<std::string>{
                                "Qor_OpenPort  返回结果为:0x0 错误为:Input/output error",
                                "SDT_OpenPort  返回结果为:0xffffffff 错误为:Input/output error",
                                "SDT_ReadBaseMsg  返回结果为:0x41 错误为:Input/output error"}));
}

TEST_F(WrapperLogTest, NoErrorNoLine) {
  env_.LeaveErrorAfterCalls(0, "");
  LogCapture log;
  OpenPort(hold_, 1001);
  GetSAMID(hold_, 1001);
  Qor_OpenPort(9999);
  EXPECT_TRUE(log.Messages().empty());
}

}  // namespace
}  // namespace pelquin::readerdll
