// The M1, beep and prompt operations against the stand-in reader: the link
// opened and closed around every call, the log labels, the ports that have
// no M1 or sound support, and libraries that lack the step's functions.
#include <gtest/gtest.h>

#include <functional>

#include "support/binding_test_support.h"
#include "readerdll/m1_ops.h"
#include "readerdll/sound_ops.h"

namespace pelquin::readerdll {
namespace {

using testing::LogCapture;
using testing::RunSim;

const std::vector<uint8_t> kFactoryKey(6, 0xFF);
const std::vector<uint8_t> kBlockData = codec::HexToBye("00112233445566778899aabbccddeeff");

// Each operation as a call on a port, holding the reader.
struct Operation {
  const char* name;
  std::function<int32_t(device::ReaderHold& hold, int32_t port)> run;
};

std::vector<Operation> M1Operations() {
  return {
      {"reset",
       [](device::ReaderHold& hold, int32_t port) {
         uint32_t serial, size;
         return Qor_M1Reaet(hold, port, &serial, &size);
       }},
      {"authenticate", [](device::ReaderHold& hold,
                          int32_t port) { return Qor_M1AuthenKey(hold, port, 0, 4, kFactoryKey); }},
      {"read",
       [](device::ReaderHold& hold, int32_t port) {
         std::array<uint8_t, 16> data;
         return Qor_M1ReadBlock(hold, port, 4, &data);
       }},
      {"write", [](device::ReaderHold& hold,
                   int32_t port) { return Qor_M1WriteBlock(hold, port, 4, kBlockData); }},
      {"halt", [](device::ReaderHold& hold, int32_t port) { return Qor_M1Halt(hold, port); }},
  };
}

class M1OpsTest : public testing::StandInReaderTest {
 protected:
  // The whole sequence on `port`: reset, authenticate, write, read back, halt.
  void RunSequence(int32_t port) {
    uint32_t serial = 0, size = 0;
    ASSERT_EQ(Qor_M1Reaet(hold_, port, &serial, &size), 0);
    EXPECT_EQ(serial, 0x12345678u);
    EXPECT_EQ(size, 1024u);
    ASSERT_EQ(Qor_M1AuthenKey(hold_, port, 0x60, 6, kFactoryKey), 0);
    ASSERT_EQ(Qor_M1WriteBlock(hold_, port, 6, kBlockData), 0);
    std::array<uint8_t, 16> data{};
    ASSERT_EQ(Qor_M1ReadBlock(hold_, port, 6, &data), 0);
    EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.end()), kBlockData);
    EXPECT_EQ(Qor_M1Halt(hold_, port), 0);
    // The halted card knows no authentication any more.
    EXPECT_NE(Qor_M1ReadBlock(hold_, port, 6, &data), 0);
    EXPECT_EQ(data, (std::array<uint8_t, 16>{}));
  }
};

TEST_F(M1OpsTest, SequenceOnTheHidReaderAndOnASerialReader) {
  for (int32_t port : {9999, 3}) {
    SCOPED_TRACE(port);
    RunSim({"reader", "attach", std::to_string(port)});
    RunSim({"m1", "place", "--blank", "--serial", "12345678"});
    devices_.m_CurrBaud = 57600;
    RunSequence(port);
  }
  // The serial link is opened at the current baud rate.
  EXPECT_NE(SimLog().find("Qor_SerialOpen port=3 baud=57600 -> 0x0"), std::string::npos);
}

TEST_F(M1OpsTest, EveryCallSitsBetweenOpeningAndClosingTheLinkAndLogsUnderItsLabel) {
  RunSim({"m1", "place", "--blank"});
  struct Link {
    int32_t port;
    std::string open, close;
    std::vector<std::string> labels;  // by operation
  };
  const Link links[] = {
      {9999, "Qor_OpenPort", "Qor_ClosePort",
       {"Qor_M1Reaet", "_qor_USBHIDM1AuthenKey", "_qor_USBHIDM1ReadBlock",
        "_qor_USBHIDM1WriteBlock", "_qor_USBHIDM1Halt"}},
      {7, "_qor_SerialOpen", "_qor_SerialClose",
       {"_qor_SerialM1Reset", "_qor_SerialM1AuthenKey", "_qor_SerialM1ReadBlock",
        "_qor_SerialM1WriteBlock", "_qor_SerialM1Halt"}},
  };
  env_.LeaveErrorAfterCalls(5, "Input/output error");
  for (const Link& link : links) {
    RunSim({"reader", "attach", std::to_string(link.port)});
    std::vector<Operation> operations = M1Operations();
    for (size_t i = 0; i < operations.size(); ++i) {
      SCOPED_TRACE(std::string(operations[i].name) + " on " + std::to_string(link.port));
      LogCapture log;
      operations[i].run(hold_, link.port);
      std::vector<std::string> lines = log.Messages();
      ASSERT_EQ(lines.size(), 3u);
      EXPECT_TRUE(lines[0].starts_with(link.open + "  返回结果为:0x0 ")) << lines[0];
      EXPECT_TRUE(lines[1].starts_with(link.labels[i] + "  返回结果为:0x")) << lines[1];
      EXPECT_TRUE(lines[1].ends_with(" 错误为:Input/output error")) << lines[1];
      EXPECT_TRUE(lines[2].starts_with(link.close + "  返回结果为:0x0 ")) << lines[2];
    }
  }
}

TEST_F(M1OpsTest, PortsWithoutM1SupportAnswerMinusOneWithoutTouchingTheReader) {
  RunSim({"reader", "attach", "1001"});
  RunSim({"m1", "place", "--blank"});
  RunSim({"log", "clear"});
  for (int32_t port : {1001, 1016, 9998, 10000}) {
    for (const Operation& op : M1Operations()) {
      SCOPED_TRACE(std::string(op.name) + " on " + std::to_string(port));
      EXPECT_EQ(op.run(hold_, port), -1);
    }
    EXPECT_EQ(Qor_Beep(port, 1000), -1);
    EXPECT_EQ(Qor_SendSound(port, 37), -1);
  }
  EXPECT_EQ(SimLog(), "");
}

TEST_F(M1OpsTest, ALinkThatDoesNotOpenGivesMinusOneAndIsStillClosed) {
  RunSim({"m1", "place", "--blank"});
  // No reader: opening fails on both links; so does a serial port of 0.
  for (int32_t port : {9999, 5, 0}) {
    for (const Operation& op : M1Operations()) {
      SCOPED_TRACE(std::string(op.name) + " on " + std::to_string(port));
      RunSim({"log", "clear"});
      EXPECT_EQ(op.run(hold_, port), -1);
      std::string log = SimLog();
      bool hid = port == 9999;
      EXPECT_NE(log.find(hid ? "Qor_OpenPort" : "Qor_SerialOpen"), std::string::npos) << log;
      EXPECT_NE(log.find(hid ? "Qor_ClosePort" : "Qor_SerialClose"), std::string::npos) << log;
      EXPECT_EQ(log.find("M1"), std::string::npos) << log;
    }
  }
  EXPECT_EQ(Qor_Beep(9999, 1000), -1);
  EXPECT_EQ(Qor_SendSound(9999, 37), -1);
}

TEST_F(M1OpsTest, BeepAndPromptGoToTheHidReader) {
  RunSim({"reader", "attach", "9999"});
  RunSim({"log", "clear"});
  EXPECT_EQ(Qor_Beep(9999, 250), 0);
  EXPECT_EQ(Qor_SendSound(9999, 19), 0);
  RunSim({"fail", "Qor_USBHIDSendSound", "7"});
  EXPECT_EQ(Qor_SendSound(9999, 19), 7);
  std::string log = SimLog();
  EXPECT_NE(log.find("Qor_USBHIDControlBeep port=9999 mode=4 length=250 -> 0x0"), std::string::npos)
      << log;
  EXPECT_NE(log.find("Qor_USBHIDSendSound port=9999 sound=19 -> 0x0"), std::string::npos) << log;
}

TEST_F(M1OpsTest, OnlyTheBeepIsLoggedWhileAPromptIsStillPlaying) {
  RunSim({"reader", "attach", "9999"});
  env_.LeaveErrorAfterCalls(115, "Operation now in progress");
  LogCapture log;
  Qor_SendSound(9999, 37);
  Qor_Beep(9999, 50);
  EXPECT_EQ(log.Messages(),
            (std::vector<std::string>{"Qor_OpenPort  返回结果为:0x0 错误为:Operation now in progress",
                                      "Qor_ClosePort  返回结果为:0x0 错误为:Operation now in progress",
                                      "Qor_OpenPort  返回结果为:0x0 错误为:Operation now in progress",
                                      "_qor_USBHIDControlBeep  返回结果为:0x0 错误为:Operation now in progress",
                                      "Qor_ClosePort  返回结果为:0x0 错误为:Operation now in progress"}));
}

// Libraries whose chain stops at one function: that function and every later
// one stay unresolved.
class MissingFunctionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No reader: a state folder of the test's own, left empty.
    platform::Env::Default()->SetVariable("PELQUIN_SIM_DIR", state_.path());
  }
  void Load(const std::string& missing) {
    freeLibs();
    folder_ = std::make_unique<testing::TempFolder>();
    env_ = std::make_unique<testing::FolderLibraryEnv>(folder_->path());
    testing::CopyStandIn(folder_->path(), "QorIDCardAPI.dll", missing);
    LoadQorDll(env_.get());
  }
  void TearDown() override {
    freeLibs();
    platform::Env::Default()->UnsetVariable("PELQUIN_SIM_DIR");
  }

  testing::TempFolder state_;
  std::unique_ptr<testing::TempFolder> folder_;
  std::unique_ptr<testing::FolderLibraryEnv> env_;
  device::Devices devices_;
  device::ReaderHold hold_ = devices_.Hold();
};

TEST_F(MissingFunctionTest, StepsAnswerTheirOwnCodeWhateverThePort) {
  struct Case {
    const char* missing;
    std::vector<int32_t> hid;     // reset, authenticate, read, write, halt, beep, prompt on 9999
    std::vector<int32_t> serial;  // the same on serial port 2
    std::vector<int32_t> usb;     // the same on port 1001
  };
  // Without a reader every reachable call fails to open its link: -1.
  const Case cases[] = {
      // The first M1 function: nothing after it resolves.
      {"Qor_USBHIDM1Reset",
       {12009, 12010, 12011, 12012, 12013, 12021, 12022},
       {12009, 12010, 12011, 12012, 12013, 12021, 12022},
       {12009, 12010, 12011, 12012, 12013, 12021, 12022}},
      // The USB halt: the serial functions after it are gone as well.
      {"Qor_USBHIDM1Halt",
       {-1, -1, -1, -1, 12013, 12021, 12022},
       {12009, 12010, 12011, 12012, 12013, 12021, 12022},
       {-1, -1, -1, -1, 12013, 12021, 12022}},
      // The serial reset: the USB path works, the serial steps give the
      // step's code rather than the serial function's own.
      {"Qor_SerialM1Reset",
       {-1, -1, -1, -1, -1, 12021, 12022},
       {12009, 12010, 12011, 12012, 12013, 12021, 12022},
       {-1, -1, -1, -1, -1, 12021, 12022}},
      {"Qor_USBHIDControlBeep",
       {-1, -1, -1, -1, -1, 12021, 12022},
       {-1, -1, -1, -1, -1, 12021, 12022},
       {-1, -1, -1, -1, -1, 12021, 12022}},
      {"Qor_USBHIDSendSound",
       {-1, -1, -1, -1, -1, -1, 12022},
       {-1, -1, -1, -1, -1, -1, 12022},
       {-1, -1, -1, -1, -1, -1, 12022}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    Load(c.missing);
    for (auto [port, expected] : {std::pair{9999, c.hid}, {2, c.serial}, {1001, c.usb}}) {
      SCOPED_TRACE(port);
      std::vector<int32_t> results;
      for (const Operation& op : M1Operations()) results.push_back(op.run(hold_, port));
      results.push_back(Qor_Beep(port, 1000));
      results.push_back(Qor_SendSound(port, 37));
      EXPECT_EQ(results, expected);
    }
  }
}

}  // namespace
}  // namespace pelquin::readerdll
