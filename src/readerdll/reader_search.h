// The search for the attached reader's port, run at start-up, from the tray
// and when a USB device arrives while no port is known.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "device/devices.h"

namespace pelquin::readerdll {

// Pause before the first try and after every try, and the most tries.
struct SearchPacing {
  std::chrono::milliseconds pause{500};
  int tries = 200;
};

// Sets the devices' m_iPort to the port FindReader reports (0 until one is
// found), and m_CurrBaud for a serial port, and keeps findingReader set while
// it runs (clearing it ends the search after its current try); shows
// "读卡器连接失败" when none was found.
// A reported number outside the real ports (1 to 16, 1001 to 1016, 9999),
// such as a load failure code, is logged and does not end the search.
// Two searches never run at once: while one runs, a new one returns at
// once; while one has been asked to stop and is finishing its try, a new
// one waits for it and then searches. The reader lock is not taken: the
// search only asks the library for the port.
void findReader(device::Devices& devices);
void findReader(device::Devices& devices, const SearchPacing& pacing);

// Searches on threads of their own (start-up, the tray's start entry),
// each joined at the latest when this object goes.
class SearchThreads {
 public:
  // `devices` must outlive the object.
  explicit SearchThreads(device::Devices* devices) : devices_(devices) {}
  SearchThreads(const SearchThreads&) = delete;
  SearchThreads& operator=(const SearchThreads&) = delete;
  ~SearchThreads() { JoinAll(); }

  // Starts findReader on a new thread; threads of searches that have
  // ended are joined first.
  void Start();
  void JoinAll();

 private:
  struct Running {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };
  device::Devices* const devices_;
  std::mutex mutex_;
  std::vector<Running> running_;
};


// Balloon texts of the reader search and of the device-arrival watch.
inline constexpr std::string_view kBalloonTitle = "提示";
inline constexpr std::string_view kReaderNotFoundText = "读卡器连接失败";
inline constexpr std::string_view kReaderConnectedText = "连接读卡器成功";

// The desktop sets this once its tray icon exists; until then (and without a
// desktop) balloons are not shown.
using ReaderBalloonHook = std::function<void(std::string_view title, std::string_view text)>;
void SetReaderBalloonHook(ReaderBalloonHook hook);
// Shows `text` under the title "提示" through the hook, when one is set.
void ShowReaderBalloon(std::string_view text);

}  // namespace pelquin::readerdll
