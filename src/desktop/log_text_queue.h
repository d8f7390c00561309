// Texts on their way to the log window: any thread puts them in, the
// window's own thread takes them out and appends them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pelquin::desktop {

class LogTextQueue {
 public:
  static constexpr size_t kCapacity = 1024;

  explicit LogTextQueue(size_t capacity = kCapacity) : capacity_(capacity) {}

  // The thread that takes texts out (the window's thread).
  void SetOwnerThread(std::thread::id owner);

  enum class PushResult {
    kQueued,
    // Only for the owner thread with the queue full: waiting would wait for
    // itself, so it must take what is queued, append it, then append this
    // text itself. The order stays as the texts came.
    kOwnerAppends,
    // Closed: the window no longer shows new texts.
    kDropped,
  };
  // Queues the text, waiting while the queue is full.
  PushResult Push(std::string&& text);

  // Every queued text, oldest first, without waiting.
  std::vector<std::string> TakeAll();

  // From now on texts are dropped and no writer waits: the window's loop
  // has ended and will take nothing any more.
  void Close();

 private:
  const size_t capacity_;
  std::mutex mutex_;
  std::condition_variable room_;
  std::deque<std::string> texts_;
  std::thread::id owner_;
  bool closed_ = false;
};

}  // namespace pelquin::desktop
