// Balloons as desktop notifications (libnotify). Sending one talks to the
// notification service over the session bus, which can take a while, so it
// happens on a thread of this object's own, never on the window's thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace pelquin::desktop {

class Balloons {
 public:
  Balloons();
  ~Balloons();  // sends what is queued, then joins the thread
  Balloons(const Balloons&) = delete;
  Balloons& operator=(const Balloons&) = delete;

  // Any thread. Where no notification service shows it, the balloon's
  // title and text are logged instead.
  void Show(std::string_view title, std::string_view text);

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::pair<std::string, std::string>> queue_;
  bool stopping_ = false;
  std::thread thread_;  // last: starts once everything above exists
};

}  // namespace pelquin::desktop
