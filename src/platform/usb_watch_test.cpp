#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/env.h"

namespace pelquin::platform {
namespace {

// The threads of this process, where the system lists them (Linux).
size_t ThreadCount() { return Env::Default()->ListFolder("/proc/self/task").size(); }

TEST(UsbWatchTest, DestroyingTheWatchEndsItsThreadPromptly) {
  const size_t threads_before = ThreadCount();
  std::unique_ptr<UsbDeviceWatch> watch;
  Status s = Env::Default()->WatchUsbDevices([](UsbDeviceChange, const std::string&) {}, &watch);
  if (!s.ok()) GTEST_SKIP() << "no USB device notifications here: " << s.message;
  ASSERT_NE(watch, nullptr);
  // Let the watch settle into waiting for events that do not come.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  const auto start = std::chrono::steady_clock::now();
  watch.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_EQ(ThreadCount(), threads_before) << "the watch's thread is gone";
}

}  // namespace
}  // namespace pelquin::platform
