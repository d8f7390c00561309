#include "readerdll/reader_search.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "readerdll/qor_wrappers.h"
#include "readerdll/reader_dll.h"
#include "service/logger.h"
#include "service/stop_signal.h"

namespace pelquin::readerdll {

namespace {

std::mutex balloon_mutex;

// Whether a search holds the field; findingReader alone cannot tell, since
// a stop clears it while the search finishes its current try.
std::mutex search_mutex;
std::condition_variable search_ended;
bool search_running = false;
ReaderBalloonHook& BalloonHook() {
  static ReaderBalloonHook hook;
  return hook;
}

}  // namespace

void SetReaderBalloonHook(ReaderBalloonHook hook) {
  std::lock_guard<std::mutex> lock(balloon_mutex);
  BalloonHook() = std::move(hook);
}

void ShowReaderBalloon(std::string_view text) {
  std::lock_guard<std::mutex> lock(balloon_mutex);
  if (BalloonHook()) BalloonHook()(kBalloonTitle, text);
}

void findReader(device::Devices& devices) { findReader(devices, SearchPacing{}); }

void findReader(device::Devices& devices, const SearchPacing& pacing) {
  std::atomic<bool>& findingReader = devices.findingReader;
  std::atomic<int32_t>& m_iPort = devices.m_iPort;
  {
    std::unique_lock<std::mutex> lock(search_mutex);
    if (search_running && findingReader.load()) return;
    search_ended.wait(lock, [] { return !search_running; });
    search_running = true;
    findingReader = true;
  }
  struct EndOfSearch {
    std::atomic<bool>& findingReader;
    ~EndOfSearch() {
      std::lock_guard<std::mutex> lock(search_mutex);
      findingReader = false;
      search_running = false;
      search_ended.notify_all();
    }
  } end_of_search{findingReader};

  // A stop of the service ends the search at its next pause.
  if (!service::Pause(pacing.pause)) findingReader = false;
  m_iPort = 0;
  for (int tried = 0; tried < pacing.tries && m_iPort.load() <= 0 && findingReader.load();
       ++tried) {
    int32_t port = FindReader();
    // Without its search function the maker's library reports that
    // function's load code, 12001: taking it for a port would stop the
    // search on a reader that is not there. Any other positive number is
    // the port the library found.
    if (port == NotLoadedCode(Function::Qor_FindReader)) {
      service::Log("读卡器端口号不合法:" + std::to_string(port) + "，继续查找读卡器");
      port = 0;
    }
    m_iPort = port;
    if (IsSerialPort(port)) {
      int32_t baud = 0;
      Qor_GetCOMBaud(port, &baud);
      devices.m_CurrBaud = baud;
    }
    if (!service::Pause(pacing.pause)) break;
  }
  if (m_iPort.load() <= 0) ShowReaderBalloon(kReaderNotFoundText);
}

void SearchThreads::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = running_.begin(); it != running_.end();) {
    if (it->ended->load()) {
      it->thread.join();
      it = running_.erase(it);
    } else {
      ++it;
    }
  }
  auto ended = std::make_shared<std::atomic<bool>>(false);
  running_.push_back({std::thread([devices = devices_, ended] {
                        findReader(*devices);
                        *ended = true;
                      }),
                      ended});
}

void SearchThreads::JoinAll() {
  std::vector<Running> running;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running.swap(running_);
  }
  for (Running& r : running) r.thread.join();
}

}  // namespace pelquin::readerdll
