#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <dbt.h>
#endif

#include "platform/env.h"

namespace pelquin::platform {
namespace {

#ifdef _WIN32
// The thread of the watch's window (which only the watch has), to be
// asked later whether it has ended.
HANDLE OpenWatchThread() {
  HWND window = FindWindowExW(HWND_MESSAGE, nullptr, L"opensimdash", nullptr);
  if (window == nullptr) return nullptr;
  return OpenThread(SYNCHRONIZE, FALSE, GetWindowThreadProcessId(window, nullptr));
}
#else
// The threads of this process.
size_t ThreadCount() { return Env::Default()->ListFolder("/proc/self/task").size(); }
#endif

TEST(UsbWatchTest, DestroyingTheWatchEndsItsThreadPromptly) {
#ifndef _WIN32
  const size_t threads_before = ThreadCount();
#endif
  std::unique_ptr<UsbDeviceWatch> watch;
  Status s = Env::Default()->WatchUsbDevices([](UsbDeviceChange, const std::string&) {}, &watch);
  ASSERT_TRUE(s.ok()) << s.message;
  ASSERT_NE(watch, nullptr);
  s = watch->AwaitSetUp();
  if (!s.ok()) GTEST_SKIP() << "no USB device notifications here: " << s.message;
  EXPECT_TRUE(watch->AwaitSetUp().ok()) << "asked again, the same answer";
  // Let the watch settle into waiting for events that do not come.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
#ifdef _WIN32
  HANDLE thread = OpenWatchThread();
  ASSERT_NE(thread, nullptr);
#endif

  const auto start = std::chrono::steady_clock::now();
  watch.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
#ifdef _WIN32
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0) << "the watch's thread is gone";
  CloseHandle(thread);
#else
  EXPECT_EQ(ThreadCount(), threads_before) << "the watch's thread is gone";
#endif
}

// Destroyed at once, the watch may still be setting itself up on its
// thread: that thread ends all the same, whatever the set-up came to.
TEST(UsbWatchTest, AWatchDestroyedWhileSettingUpEndsItsThread) {
#ifndef _WIN32
  const size_t threads_before = ThreadCount();
#endif
  for (int round = 0; round < 20; ++round) {
    std::unique_ptr<UsbDeviceWatch> watch;
    Status s =
        Env::Default()->WatchUsbDevices([](UsbDeviceChange, const std::string&) {}, &watch);
    ASSERT_TRUE(s.ok()) << s.message;
    const auto start = std::chrono::steady_clock::now();
    watch.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  }
#ifndef _WIN32
  EXPECT_EQ(ThreadCount(), threads_before) << "every watch's thread is gone";
#endif
}

#ifdef _WIN32
// The notifications as the system sends them to the watch's window.
TEST(UsbWatchTest, ArrivalsAndRemovalsReachTheListenerWithTheDeviceName) {
  std::mutex mutex;
  std::vector<std::pair<UsbDeviceChange, std::string>> seen;
  std::unique_ptr<UsbDeviceWatch> watch;
  Status s = Env::Default()->WatchUsbDevices(
      [&](UsbDeviceChange change, const std::string& device) {
        std::lock_guard<std::mutex> lock(mutex);
        seen.emplace_back(change, device);
      },
      &watch);
  ASSERT_TRUE(s.ok()) << s.message;
  ASSERT_TRUE(watch->AwaitSetUp().ok());
  HWND window = FindWindowExW(HWND_MESSAGE, nullptr, L"opensimdash", nullptr);
  ASSERT_NE(window, nullptr);

  const wchar_t name[] =
      L"\\\\?\\USB#VID_0400&PID_C35A#5&2d0b1c4&0&2#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
  struct {
    DEV_BROADCAST_DEVICEINTERFACE_W header;
    wchar_t rest[sizeof name / sizeof(wchar_t)];
  } device{};
  device.header.dbcc_size = sizeof device;
  device.header.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  std::copy(std::begin(name), std::end(name), device.header.dbcc_name);
  DEV_BROADCAST_HDR volume{sizeof volume, DBT_DEVTYP_VOLUME, 0};
  // SendMessageW returns once the window has handled the message.
  SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&device));
  SendMessageW(window, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);  // no arrival or removal
  SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE,
               reinterpret_cast<LPARAM>(&device));
  SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&volume));

  const std::string utf8_name(std::begin(name), std::end(name) - 1);  // ASCII
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(seen, (std::vector<std::pair<UsbDeviceChange, std::string>>{
                      {UsbDeviceChange::kArrival, utf8_name},
                      {UsbDeviceChange::kRemoval, utf8_name},
                      {UsbDeviceChange::kArrival, ""},  // not a device interface: no name
                  }));
}
#endif

}  // namespace
}  // namespace pelquin::platform
