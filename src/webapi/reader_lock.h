// The one process-wide reader lock. Every use of the reader, the
// fingerprint scanner, the camera and the sound holds it. The router takes
// it for the routes that say so (see Router::Add), so no handler repeats
// the rule.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace pelquin::webapi {

// A lock that is not tied to a thread: the router takes it on an I/O thread
// (the busy answer must come at once) and the handler's worker gives it
// back as its answer goes out. Meets the standard's TimedLockable.
class ReaderLock {
 public:
  void lock();
  bool try_lock();
  template <class Rep, class Period>
  bool try_lock_for(const std::chrono::duration<Rep, Period>& timeout) {
    std::unique_lock<std::mutex> guard(mutex_);
    if (!freed_.wait_for(guard, timeout, [this] { return !held_; })) return false;
    held_ = true;
    return true;
  }
  void unlock();

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  bool held_ = false;
};

ReaderLock& readerMutex();

}  // namespace pelquin::webapi
