// How texts reach a log window, the same on every desktop: any thread
// posts, the queue holds them, one scheduled drain on the window's thread
// appends everything queued in one go, and the window's own thread with the
// queue full appends what is queued and then its own text instead of
// waiting for itself.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "desktop/log_text_queue.h"

namespace pelquin::desktop {

class LogTextFeed {
 public:
  // Asks the window's thread to call Drain soon (an idle callback, a posted
  // message); false when the request could not be made.
  using ScheduleDrain = std::function<bool()>;
  // Appends whole lines at the end of the view; window thread only.
  using AppendText = std::function<void(std::string_view text)>;

  LogTextFeed(ScheduleDrain schedule, AppendText append)
      : schedule_(std::move(schedule)), append_(std::move(append)) {}

  // The window's thread: the one that drains.
  void SetOwnerThread(std::thread::id owner) { queue_.SetOwnerThread(owner); }

  // Any thread.
  void Post(std::string text);
  // Window thread: appends every queued text.
  void Drain();
  // From now on texts are dropped and no writer waits (the loop has ended).
  void Close() { queue_.Close(); }

 private:
  LogTextQueue queue_;
  std::atomic<bool> drain_pending_{false};
  ScheduleDrain schedule_;
  AppendText append_;
};

}  // namespace pelquin::desktop
