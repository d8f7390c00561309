#include "readerdll/reader_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "support/binding_test_support.h"
#include "readerdll/reader_dll.h"
#include "readerdll/qor_wrappers.h"

namespace pelquin::readerdll {
namespace {

using namespace std::chrono_literals;
using testing::LogCapture;
using testing::RunSim;

// Records the balloons the search asks for.
class BalloonRecorder {
 public:
  BalloonRecorder() {
    SetReaderBalloonHook([this](std::string_view title, std::string_view text) {
      balloons_.push_back(std::string(title) + "|" + std::string(text));
    });
  }
  ~BalloonRecorder() { SetReaderBalloonHook(nullptr); }
  const std::vector<std::string>& balloons() const { return balloons_; }

 private:
  std::vector<std::string> balloons_;
};

size_t CountOf(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

constexpr SearchPacing kQuick{1ms, 200};

class ReaderSearchTest : public testing::StandInReaderTest {
 protected:
  BalloonRecorder balloons_;
};

TEST_F(ReaderSearchTest, FindsAnAttachedUsbReader) {
  RunSim({"reader", "attach", "1001"});
  devices_.m_CurrBaud = 4800;
  LogCapture log;
  findReader(devices_);
  EXPECT_EQ(devices_.m_iPort.load(), 1001);
  EXPECT_FALSE(devices_.findingReader.load());
  // A USB port has no baud rate: the serial one stays as it was.
  EXPECT_EQ(devices_.m_CurrBaud.load(), 4800);
  EXPECT_EQ(log.Messages(), std::vector<std::string>{"读卡器连接成功，端口:1001 "});
  EXPECT_TRUE(balloons_.balloons().empty());
}

TEST_F(ReaderSearchTest, SerialReaderAlsoSetsTheBaudRate) {
  // COM3, and serial ports past COM16 as adapters and docks number them.
  for (int32_t port : {3, 20, 1000}) {
    RunSim({"reader", "attach", std::to_string(port)});
    devices_.m_CurrBaud = 0;
    findReader(devices_, kQuick);
    EXPECT_EQ(devices_.m_iPort.load(), port);
    int32_t baud = 0;
    ASSERT_EQ(Qor_GetCOMBaud(port, &baud), 0x90) << port;
    EXPECT_EQ(devices_.m_CurrBaud.load(), baud) << port;
    EXPECT_GT(baud, 0) << port;
  }
}

TEST_F(ReaderSearchTest, NoReaderAfterEveryTryShowsTheFailureBalloon) {
  devices_.m_iPort = 1001;  // a port known before the search is forgotten
  LogCapture log;
  findReader(devices_, SearchPacing{1ms, 5});
  EXPECT_EQ(devices_.m_iPort.load(), 0);
  EXPECT_EQ(CountOf(log.Messages(), "读卡器连接失败，请连接读卡器!"), 5u);
  EXPECT_EQ(balloons_.balloons(), std::vector<std::string>{"提示|读卡器连接失败"});
}

TEST_F(ReaderSearchTest, AnyPortTheLibraryReportsIsTaken) {
  // A port number of the library's own beyond the ones the standard
  // library names: it goes to that library like any other.
  RunSim({"reader", "attach", "1001"});
  RunSim({"fail", "Qor_FindReader", "20000", "--times", "2"});
  devices_.m_CurrBaud = 4800;
  LogCapture log;
  findReader(devices_, kQuick);
  EXPECT_EQ(devices_.m_iPort.load(), 20000);
  EXPECT_EQ(devices_.m_CurrBaud.load(), 4800) << "not a serial port";
  EXPECT_EQ(CountOf(log.Messages(), "读卡器端口号不合法:20000，继续查找读卡器"), 0u);
  EXPECT_TRUE(balloons_.balloons().empty());
}

TEST_F(ReaderSearchTest, ClearingTheFlagEndsARunningSearch) {
  LogCapture log;
  std::thread search([this] { findReader(devices_, SearchPacing{5ms, 200}); });
  while (CountOf(log.Messages(), "读卡器连接失败，请连接读卡器!") < 2)
    std::this_thread::sleep_for(1ms);
  devices_.findingReader = false;
  search.join();
  EXPECT_LT(CountOf(log.Messages(), "读卡器连接失败，请连接读卡器!"), 200u);
  EXPECT_EQ(devices_.m_iPort.load(), 0);
  EXPECT_EQ(balloons_.balloons(), std::vector<std::string>{"提示|读卡器连接失败"});
}

// Two searches never run at once: one started while another runs returns
// at once; one started after a stop waits for the stopped one, then searches.
TEST_F(ReaderSearchTest, OneSearchAtATime) {
  LogCapture log;
  const std::string kTry = "读卡器连接失败，请连接读卡器!";
  std::thread first([this] { findReader(devices_, SearchPacing{5ms, 200}); });
  while (CountOf(log.Messages(), kTry) < 2) std::this_thread::sleep_for(1ms);
  findReader(devices_, SearchPacing{5ms, 200});  // returns at once: the first one runs
  EXPECT_TRUE(devices_.findingReader.load());

  devices_.findingReader = false;  // the tray's stop
  RunSim({"reader", "attach", "1002"});
  findReader(devices_, SearchPacing{5ms, 200});  // waits for the first, then finds the reader
  first.join();
  EXPECT_EQ(devices_.m_iPort.load(), 1002);
  EXPECT_FALSE(devices_.findingReader.load());
}

TEST(ReaderSearchWithoutLibraryTest, MissingSearchFunctionNeverCountsAsAPort) {
  freeLibs();
  BalloonRecorder balloons;
  LogCapture log;
  device::Devices devices;
  findReader(devices, SearchPacing{1ms, 3});
  // FindReader reports its not-loaded code 12001, which is no port.
  EXPECT_EQ(devices.m_iPort.load(), 0);
  EXPECT_EQ(log.Messages(),
            std::vector<std::string>(3, "读卡器端口号不合法:12001，继续查找读卡器"));
  EXPECT_EQ(balloons.balloons(), std::vector<std::string>{"提示|读卡器连接失败"});
}

TEST(ReaderPortTest, ACallerMayChooseSerialUsbAndHidPorts) {
  for (int32_t port : {1, 16, 17, 1000, 1001, 1016, 9999}) EXPECT_TRUE(IsReaderPort(port)) << port;
  for (int32_t port : {-1, 0, 1017, 9998, 10000, 12001}) EXPECT_FALSE(IsReaderPort(port)) << port;
}

}  // namespace
}  // namespace pelquin::readerdll
