#include "app/usb_watch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readerdll/reader_search.h"

namespace pelquin::app {
namespace {

using platform::UsbDeviceChange;

// Synthetic device changes through the publisher to the reader-arrival
// observer, whose search only records that it ran (and may find a port).
class ReaderArrivalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    readerdll::SetReaderBalloonHook([this](std::string_view title, std::string_view text) {
      balloons_.push_back(std::string(title) + "|" + std::string(text));
    });
    publisher_.addSubscriber(&observer_);
  }
  void TearDown() override { readerdll::SetReaderBalloonHook(nullptr); }

  int searches_ = 0;
  int32_t port_found_ = 1001;
  std::vector<std::string> balloons_;
  device::Devices devices_;
  ReaderArrivalObserver observer_{&devices_, [this] {
    ++searches_;
    devices_.m_iPort = port_found_;
  }};
  UsbDevicePublisher publisher_;
};

TEST_F(ReaderArrivalTest, AnArrivalWithNoPortKnownSearchesOnceAndGreets) {
  publisher_.notify(UsbDeviceChange::kArrival, "/sys/devices/usb1/1-1");
  EXPECT_EQ(searches_, 1);
  EXPECT_EQ(balloons_, std::vector<std::string>{"提示|连接读卡器成功"});
  // Now a port is known: further arrivals change nothing.
  publisher_.notify(UsbDeviceChange::kArrival, "/sys/devices/usb1/1-2");
  EXPECT_EQ(searches_, 1);
}

TEST_F(ReaderArrivalTest, NothingStartsWhileASearchRunsOrOnRemoval) {
  devices_.findingReader = true;
  publisher_.notify(UsbDeviceChange::kArrival, "/sys/devices/usb1/1-1");
  devices_.findingReader = false;
  publisher_.notify(UsbDeviceChange::kRemoval, "/sys/devices/usb1/1-1");
  EXPECT_EQ(searches_, 0);
  EXPECT_TRUE(balloons_.empty());

  devices_.m_iPort = 1003;
  publisher_.notify(UsbDeviceChange::kRemoval, "/sys/devices/usb1/1-1");
  EXPECT_EQ(devices_.m_iPort.load(), 1003);  // a removal keeps the known port
}

TEST_F(ReaderArrivalTest, ASearchThatFindsNothingShowsNoGreeting) {
  port_found_ = 0;
  publisher_.notify(UsbDeviceChange::kArrival, "/sys/devices/usb1/1-1");
  EXPECT_EQ(searches_, 1);
  EXPECT_TRUE(balloons_.empty());
}

}  // namespace
}  // namespace pelquin::app
