#include "readerdll/reader_search.h"

#include <mutex>
#include <string>
#include <thread>

#include "readerdll/reader_dll.h"
#include "readerdll/reader_ops.h"
#include "service/logger.h"
#include "service/stop_signal.h"

namespace pelquin::readerdll {

std::atomic<bool> findingReader{false};

namespace {

std::mutex balloon_mutex;
ReaderBalloonHook& BalloonHook() {
  static ReaderBalloonHook hook;
  return hook;
}

bool IsSerialPort(int32_t port) { return port >= 1 && port <= 1000; }

}  // namespace

bool IsRealReaderPort(int32_t port) {
  return (port >= 1 && port <= 16) || (port >= 1001 && port <= 1016) || port == kUsbHidPort;
}

void SetReaderBalloonHook(ReaderBalloonHook hook) {
  std::lock_guard<std::mutex> lock(balloon_mutex);
  BalloonHook() = std::move(hook);
}

void ShowReaderBalloon(std::string_view text) {
  std::lock_guard<std::mutex> lock(balloon_mutex);
  if (BalloonHook()) BalloonHook()(kBalloonTitle, text);
}

void findReader() { findReader(SearchPacing{}); }

void findReader(const SearchPacing& pacing) {
  findingReader = true;
  // A stop of the service ends the search at its next pause.
  if (!service::Pause(pacing.pause)) findingReader = false;
  m_iPort = 0;
  for (int tried = 0; tried < pacing.tries && m_iPort.load() <= 0 && findingReader.load();
       ++tried) {
    int32_t port = FindReader();
    // The maker's library can report its own failures as large positive
    // numbers (12001 when its search function did not load); taking one for
    // a port would stop the search on a reader that is not there.
    if (port > 0 && !IsRealReaderPort(port)) {
      service::Log("读卡器端口号不合法:" + std::to_string(port) + "，继续查找读卡器");
      port = 0;
    }
    m_iPort = port;
    if (IsSerialPort(port)) {
      int32_t baud = 0;
      Qor_GetCOMBaud(port, &baud);
      m_CurrBaud = baud;
    }
    if (!service::Pause(pacing.pause)) break;
  }
  findingReader = false;
  if (m_iPort.load() <= 0) ShowReaderBalloon(kReaderNotFoundText);
}

}  // namespace pelquin::readerdll
